<?xml version="1.0" encoding="UTF-8"?>
<!-- The guestbook entries, newest first, as a fragment for a page. HTML
     output: an empty name or message stays an open and a close tag, which
     browsers need. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="html" encoding="UTF-8" indent="no"/>

  <xsl:template match="/guestbook">
    <ol class="guestbook entries">
      <xsl:for-each select="entry">
        <xsl:sort select="@id" data-type="number" order="descending"/>
        <li id="entry-{@id}">
          <strong class="name"><xsl:value-of select="name"/></strong>
          <xsl:text> </xsl:text>
          <span class="when">wrote on <xsl:value-of select="date"/></span>
          <p><xsl:value-of select="message"/></p>
        </li>
      </xsl:for-each>
    </ol>
  </xsl:template>
</xsl:stylesheet>
