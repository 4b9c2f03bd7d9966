<?xml version="1.0" encoding="UTF-8"?>
<!-- The Japanese form and the stored messages. Written in UTF-8; the
     output encoding makes the page Shift_JIS. With posted = "yes" it also
     shows the name and text that the form just sent. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="html" encoding="Shift_JIS" doctype-system="about:legacy-compat"/>
  <xsl:param name="posted" select="''"/>
  <xsl:param name="name" select="''"/>
  <xsl:param name="text" select="''"/>

  <xsl:template match="/messages">
    <html lang="ja">
      <head>
        <title>日本語のフォーム</title>
      </head>
      <body>
        <h1>日本語のフォーム</h1>
        <p>このページは Shift_JIS で送られます。送信された文字は UTF-8 に変換されて保存されます。</p>
        <xsl:if test="$posted = 'yes'">
          <div id="posted">
            <p>受け付けました。</p>
            <p>お名前：<span id="posted-name"><xsl:value-of select="$name"/></span></p>
            <p>メッセージ：<span id="posted-text"><xsl:value-of select="$text"/></span></p>
          </div>
        </xsl:if>
        <form id="japanese-form" method="post" action="japanese-post.pelm" accept-charset="Shift_JIS">
          <p><label for="name">お名前</label><br/><input type="text" id="name" name="name"/></p>
          <p><label for="text">メッセージ</label><br/><textarea id="text" name="text" rows="4" cols="40"></textarea></p>
          <p><button type="submit" id="send">送信</button></p>
        </form>
        <h2>これまでのメッセージ（<xsl:value-of select="count(message)"/>件）</h2>
        <ul id="messages">
          <xsl:for-each select="message">
            <xsl:sort select="position()" data-type="number" order="descending"/>
            <li class="message">
              <span class="name"><xsl:value-of select="name"/></span>：
              <span class="text"><xsl:value-of select="text"/></span>
              <small class="posted">（<xsl:value-of select="@posted"/>）</small>
            </li>
          </xsl:for-each>
        </ul>
        <p><a href="./">トップページへ</a></p>
      </body>
    </html>
  </xsl:template>
</xsl:stylesheet>
