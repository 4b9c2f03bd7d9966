<?xml version="1.0" encoding="UTF-8"?>
<!-- The Japanese form and the stored messages, newest first. Written in
     UTF-8; the output encoding makes the page Shift_JIS, and so the form
     posts Shift_JIS. Its hidden _charset_ field, which the browser fills
     with the form's encoding, tells the program so. With posted = "1" the
     page thanks for the message just stored. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="html" encoding="Shift_JIS" doctype-system="about:legacy-compat"/>
  <xsl:param name="posted" select="''"/>

  <xsl:template match="/messages">
    <html lang="ja">
      <head>
        <meta name="viewport" content="width=device-width, initial-scale=1"/>
        <title>日本語のフォーム</title>
        <link rel="icon" href="favicon.ico"/>
        <link rel="stylesheet" href="style.css"/>
      </head>
      <body>
        <xsl:copy-of select="document('inc/site-header.html')"/>
        <main>
          <h1>日本語のフォーム</h1>
          <p class="lead">このページは Shift_JIS で送られ、フォームも Shift_JIS で送信されます。送信された文字は UTF-8 に変換されて保存されます（①、㈱、～、ｱｲｳ、髙﨑 も）。</p>
          <xsl:if test="$posted = '1'">
            <p id="posted" class="note">受け付けました。ありがとうございます。</p>
          </xsl:if>
          <form id="japanese-form" class="card" method="post" action="japanese-post.pelm" accept-charset="Shift_JIS">
            <input type="hidden" name="_charset_"/>
            <label for="name">お名前<span class="required" title="必須">*</span></label>
            <input type="text" id="name" name="name" required="required"/>
            <label for="text">メッセージ<span class="required" title="必須">*</span></label>
            <textarea id="text" name="text" rows="4" required="required"></textarea>
            <p class="hint">* は必須項目です。</p>
            <button type="submit" id="send">送信</button>
          </form>
          <h2>これまでのメッセージ（<xsl:value-of select="count(message)"/>件）</h2>
          <ul id="messages" class="entries">
            <xsl:for-each select="message">
              <xsl:sort select="position()" data-type="number" order="descending"/>
              <li class="message">
                <span class="name"><xsl:value-of select="name"/></span>
                <xsl:text> </xsl:text>
                <span class="when">（<xsl:value-of select="@posted"/>）</span>
                <p class="text"><xsl:value-of select="text"/></p>
              </li>
            </xsl:for-each>
          </ul>
        </main>
        <footer class="site"><p>Served by pelm.cgi on the example site.</p></footer>
      </body>
    </html>
  </xsl:template>
</xsl:stylesheet>
