<?xml version="1.0" encoding="UTF-8"?>
<!-- The book list as a fragment for a page layout: titles of one genre. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="html" encoding="UTF-8" indent="no"/>
  <xsl:param name="genre" select="'all'"/>

  <xsl:template match="/books">
    <ul class="books">
      <xsl:for-each select="book[$genre = 'all' or @genre = $genre]">
        <li><xsl:value-of select="title"/></li>
      </xsl:for-each>
    </ul>
  </xsl:template>
</xsl:stylesheet>
