/*
 * Checks the plain text made from HTML: blocks turn into line breaks, runs of blanks shrink to one
 * space, and style, script and title text disappears.
 */
#include "engine/html/html_text.hpp"

#include <gtest/gtest.h>

namespace mervok::html {
namespace {

TEST(HtmlToText, BlocksBreaksAndBlanks) {
  EXPECT_EQ(html_to_text("<p>Hello   <b>world</b></p><p>Second\nline</p>"), "Hello world\n\nSecond line");
  EXPECT_EQ(html_to_text("a<br>b<br><br>c"), "a\nb\n\nc");
  EXPECT_EQ(html_to_text("<ul><li>one</li><li>two</li></ul>"), "one\ntwo");
  EXPECT_EQ(html_to_text("<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>"), "a b\nc");
  EXPECT_EQ(html_to_text("<style>p{}</style><script>x</script><title>t</title>body"), "body");
  // Inside pre the blanks and breaks stay, including those at the very start.
  EXPECT_EQ(html_to_text("<pre>  a\n  b</pre>"), "  a\n  b");
  EXPECT_EQ(html_to_text("&eacute;t&eacute; &amp; co"), "été & co");
  EXPECT_EQ(html_to_text(""), "");
}

}  // namespace
}  // namespace mervok::html
