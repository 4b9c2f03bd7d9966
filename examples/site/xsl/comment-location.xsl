<?xml version="1.0" encoding="UTF-8"?>
<!-- Where the comment handler sends the visitor: back to the post, with
     error=empty or error=long when the comment is refused. The same rules
     as the handler's xupdate:if. The id arrives percent-encoded, so it
     stays one parameter of the post page. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="text" encoding="UTF-8"/>
  <xsl:param name="id"/>
  <xsl:param name="comment"/>

  <xsl:template match="/">
    <xsl:text>post.pelm?id=</xsl:text>
    <xsl:value-of select="$id"/>
    <xsl:choose>
      <xsl:when test="normalize-space($comment) = ''">&amp;error=empty</xsl:when>
      <xsl:when test="string-length($comment) &gt; 500">&amp;error=long</xsl:when>
    </xsl:choose>
  </xsl:template>
</xsl:stylesheet>
