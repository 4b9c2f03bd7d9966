<?xml version="1.0" encoding="UTF-8"?>
<!-- The book list, filtered by the genre a form asks for. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="html" encoding="UTF-8" indent="no" doctype-system="about:legacy-compat"/>
  <xsl:param name="genre" select="'all'"/>
  <xsl:param name="heading" select="'Books'"/>
  <xsl:param name="REMOTE_ADDR" select="'unknown'"/>

  <xsl:template match="/books">
    <html lang="en">
      <head>
        <meta name="viewport" content="width=device-width, initial-scale=1"/>
        <title><xsl:value-of select="$heading"/></title>
        <link rel="icon" href="favicon.ico"/>
        <link rel="stylesheet" href="style.css"/>
      </head>
      <body>
        <xsl:copy-of select="document('../inc/site-header.html')"/>
        <main>
        <h1><xsl:value-of select="$heading"/></h1>
        <p class="lead">An XSLT transform of an XML book list. The genre comes from the form
          below as a request field; the heading is fixed by the page.</p>
        <form class="card" action="translate.pelm" method="get">
          <label for="genre">Genre</label>
          <select id="genre" name="genre">
            <option value="all">
              <xsl:if test="$genre = 'all'"><xsl:attribute name="selected">selected</xsl:attribute></xsl:if>
              <xsl:text>all</xsl:text>
            </option>
            <xsl:for-each select="book[not(@genre = preceding-sibling::book/@genre)]">
              <option value="{@genre}">
                <xsl:if test="@genre = $genre"><xsl:attribute name="selected">selected</xsl:attribute></xsl:if>
                <xsl:value-of select="@genre"/>
              </option>
            </xsl:for-each>
          </select>
          <input type="submit" value="Show"/>
        </form>
        <ul class="books">
          <xsl:apply-templates select="book[$genre = 'all' or @genre = $genre]"/>
        </ul>
        <p class="client hint">Asked from <xsl:value-of select="$REMOTE_ADDR"/></p>
        </main>
        <footer class="site"><p>Served by pelm.cgi on the example site.</p></footer>
      </body>
    </html>
  </xsl:template>

  <xsl:template match="book">
    <li><xsl:value-of select="title"/> (<xsl:value-of select="author"/>, <xsl:value-of select="@year"/>)</li>
  </xsl:template>
</xsl:stylesheet>
