<?xml version="1.0" encoding="UTF-8"?>
<!-- The Status of the post page: "404 Not Found" when no post has the id,
     nothing (so no Status line) when one has. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="text" encoding="UTF-8"/>
  <xsl:param name="id"/>

  <xsl:template match="/">
    <xsl:if test="not(/blog/post[@id = $id])">404 Not Found</xsl:if>
  </xsl:template>
</xsl:stylesheet>
