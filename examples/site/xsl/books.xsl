<?xml version="1.0" encoding="UTF-8"?>
<!-- The book list, filtered by the genre a form asks for. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="html" encoding="UTF-8" indent="no"/>
  <xsl:param name="genre" select="'all'"/>
  <xsl:param name="heading" select="'Books'"/>
  <xsl:param name="REMOTE_ADDR" select="'unknown'"/>

  <xsl:template match="/books">
    <html>
      <head><title><xsl:value-of select="$heading"/></title></head>
      <body>
        <h1><xsl:value-of select="$heading"/></h1>
        <form action="translate.pelm" method="get">
          <select name="genre">
            <xsl:for-each select="book[not(@genre = preceding-sibling::book/@genre)]">
              <option value="{@genre}">
                <xsl:if test="@genre = $genre"><xsl:attribute name="selected">selected</xsl:attribute></xsl:if>
                <xsl:value-of select="@genre"/>
              </option>
            </xsl:for-each>
            <option value="all">all</option>
          </select>
          <input type="submit" value="Show"/>
        </form>
        <ul>
          <xsl:apply-templates select="book[$genre = 'all' or @genre = $genre]"/>
        </ul>
        <p class="client">Asked from <xsl:value-of select="$REMOTE_ADDR"/></p>
      </body>
    </html>
  </xsl:template>

  <xsl:template match="book">
    <li><xsl:value-of select="title"/> (<xsl:value-of select="author"/>, <xsl:value-of select="@year"/>)</li>
  </xsl:template>
</xsl:stylesheet>
