<?xml version="1.0" encoding="UTF-8"?>
<!-- The post page's content: the post with its comments and the comment
     form, or "not found". The error parameter is what the comment handler
     sends the visitor back with. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="html" encoding="UTF-8" indent="no"/>
  <xsl:param name="id"/>
  <xsl:param name="error"/>

  <xsl:template match="/blog">
    <xsl:variable name="post" select="post[@id = $id]"/>
    <xsl:choose>
      <xsl:when test="$post">
        <article class="post">
          <h1><xsl:value-of select="$post/title"/></h1>
          <p><xsl:value-of select="$post/text"/></p>
        </article>
        <h2>Comments</h2>
        <ol class="comments">
          <xsl:for-each select="$post/comments/comment">
            <li><span class="when"><xsl:value-of select="date"/></span>
              <xsl:text> </xsl:text><xsl:value-of select="text"/></li>
          </xsl:for-each>
        </ol>
        <xsl:if test="$error = 'empty'">
          <p class="error">Write something first: an empty comment is not stored.</p>
        </xsl:if>
        <xsl:if test="$error = 'long'">
          <p class="error">A comment holds at most 500 characters.</p>
        </xsl:if>
        <form class="card" method="post" action="comment-post.pelm" accept-charset="UTF-8">
          <input type="hidden" name="id" value="{$post/@id}"/>
          <label for="comment">Comment</label>
          <textarea id="comment" name="comment" rows="4" maxlength="500"></textarea>
          <button type="submit">Add</button>
        </form>
      </xsl:when>
      <xsl:otherwise>
        <h1>Post not found</h1>
        <p>No post has this number. <a href="post.pelm?id=1">Read the first post</a>.</p>
      </xsl:otherwise>
    </xsl:choose>
  </xsl:template>
</xsl:stylesheet>
