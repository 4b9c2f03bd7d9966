<?xml version="1.0" encoding="UTF-8"?>
<!-- The guestbook entries, newest first, as a fragment for a page. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="xml" encoding="UTF-8" omit-xml-declaration="yes"/>

  <xsl:template match="/guestbook">
    <ol class="guestbook">
      <xsl:for-each select="entry">
        <xsl:sort select="@id" data-type="number" order="descending"/>
        <li id="entry-{@id}">
          <strong><xsl:value-of select="name"/></strong>
          <xsl:text> wrote on </xsl:text>
          <xsl:value-of select="date"/>
          <xsl:text>:</xsl:text>
          <p><xsl:value-of select="message"/></p>
        </li>
      </xsl:for-each>
    </ol>
  </xsl:template>
</xsl:stylesheet>
