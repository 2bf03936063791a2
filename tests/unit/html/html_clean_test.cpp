/*
 * Runs whole HTML fragments through the message cleaner and compares the exact markup that comes
 * out. Most inputs sit in one table whose entries each become a test of their own; the cleaned
 * result is fed back in and must not change. The tests after it call the cleaner directly where
 * the image counters, the collected addresses, the inline image map or the memory limit matter.
 * Two helpers of the cleaner, the URL check and the style filter, are tested alone at the end.
 */
#include "engine/html/html_clean.hpp"

#include <gtest/gtest.h>

#include <string>

namespace mervok::html {
namespace {

// Passes an empty inline image map and keeps only the markup. Tests that look at blocked_images or
// remote_addresses need the whole result, so they call message_html_clean themselves.
std::string clean(std::string_view html, RemoteImages remote = RemoteImages::block) {
  return message_html_clean(html, {}, remote).fragment;
}

// One row of the table. The name also becomes the test's name, so it has to stay unique once its
// punctuation is replaced.
struct Case {
  const char* name;
  // A view with its own length, because one input holds NUL bytes and a plain C string would end
  // at the first.
  std::string_view input;
  const char* output;
};

// Exact outputs: what is kept, what goes, and the forms the parser would rebuild differently.
const Case kCases[] = {
    {"empty", "", ""},
    {"script removed with its text", "<p>a<script>alert(1)</script>b</p>", "<p>ab</p>"},
    {"style element kept with its sheet", "<style>p{color:red}</style><p>x</p>", "<style>p{color:red}</style><p>x</p>"},
    {"event handler dropped", "<div onclick=\"x()\">a</div>", "<div>a</div>"},
    {"table cell attributes", "<table><tr><td bgcolor=red valign=top colspan=2>a</td></tr></table>",
     "<table><tbody><tr><td bgcolor=\"red\" valign=\"top\" colspan=\"2\">a</td></tr></tbody></table>"},
    {"footer rows go into a tbody", "<table><tfoot><tr><td>f</td></tr></tfoot></table>",
     "<table><tbody><tr><td>f</td></tr></tbody></table>"},
    {"link gets rel", "<a href=\"https://example.org/\">x</a>",
     "<a href=\"https://example.org/\" rel=\"noopener noreferrer\">x</a>"},
    {"ftp link loses href", "<a href=\"ftp://example.org/\">x</a>", "<a rel=\"noopener noreferrer\">x</a>"},
    {"fragment link is relative", "<a href=\"#top\">x</a>", "<a rel=\"noopener noreferrer\">x</a>"},
    {"javascript link", "<a href=\"javascript:alert(1)\">x</a>", "<a rel=\"noopener noreferrer\">x</a>"},
    {"entity-encoded scheme", "<a href=\"&#106;avascript:alert(1)\">x</a>", "<a rel=\"noopener noreferrer\">x</a>"},
    {"tab-split scheme", "<a href=\"jav&#x09;ascript:alert(1)\">x</a>", "<a rel=\"noopener noreferrer\">x</a>"},
    {"newline-split scheme", "<a href=\"java\nscript:alert(1)\">x</a>", "<a rel=\"noopener noreferrer\">x</a>"},
    {"leading control before scheme", "<a href=\"&#1;javascript:alert(1)\">x</a>",
     "<a rel=\"noopener noreferrer\">x</a>"},
    {"mailto kept", "<a href=\"mailto:a@example.org\">m</a>",
     "<a href=\"mailto:a@example.org\" rel=\"noopener noreferrer\">m</a>"},
    {"http without host", "<a href=\"http://\">x</a>", "<a rel=\"noopener noreferrer\">x</a>"},
    {"style url dropped", "<p style=\"color:red;background:URL(http://x/y.png);margin:0\">a</p>",
     "<p style=\"color:red;margin:0\">a</p>"},
    {"style expression and import dropped", "<p style=\"a:b;width:expression(1);@import x;c:d;\">a</p>",
     "<p style=\"a:b;c:d;\">a</p>"},
    {"background attribute never kept", "<td background=\"http://x/\">a</td><body background=x>", "a"},
    {"svg and math children hoisted", "<svg><g><text>t</text></g></svg><math><mi>m</mi></math>", "tm"},
    {"foreign style is text", "<svg><style>&lt;img src=x onerror=alert(1)&gt;</style></svg>",
     "&lt;img src=x onerror=alert(1)&gt;"},
    {"svg style breakout", "<svg><p><style><img src=x onerror=alert(1)></style></p></svg>", ""},
    {"math mglyph style", "<math><mtext><table><mglyph><style><img src=x onerror=alert(1)>",
     "<style><img src=x onerror=alert(1)></style><table></table>"},
    {"noscript content stays text", "<noscript><p title=\"</noscript><img src=x onerror=alert(1)>\">",
     "<p title=\"&lt;/noscript&gt;&lt;img src=x onerror=alert(1)&gt;\"></p>"},
    {"nested forms", "<form><div><form><p>a</p></form></div></form>", "<div><p>a</p></div>"},
    {"style end inside style text", "<style>a{}&lt;/style&gt;</style>", "<style>a{}&lt;/style&gt;</style>"},
    {"raw style end escaped", "<style>a{content:\"</stylex\"}</style>", "<style>a{content:\"<\\/stylex\"}</style>"},
    {"comment removed", "a<!-- c -->b", "ab"},
    {"title text stays",
     "<html><head><title>T</title><meta charset=utf-8><style>s{}</style></head><body><p>b</p></body></html>",
     "T<style>s{}</style><p>b</p>"},
    {"block inside p from a dropped object", "<p><object><div>y</div></object></p>", "<p>y</p>"},
    {"li in li from a dropped button", "<ul><li><button><li>x</li></button></li></ul>", "<ul><li>x</li></ul>"},
    {"pre keeps its first line break", "<pre>\n\nx</pre>", "<pre>\n\nx</pre>"},
    {"text between table rows", "<table><template>junk<tr><td>a</td></tr></template></table>",
     "<table><tbody><tr><td>a</td></tr></tbody></table>"},
    {"nbsp and quotes", "<p title='a\"b'>x&nbsp;&amp;&lt;</p>", "<p title=\"a&quot;b\">x&nbsp;&amp;&lt;</p>"},
    {"control characters stay references", "<p title=\"a&#x10;b\">c&#13;d&#x7f;</p>",
     "<p title=\"a&#x10;b\">c&#x0D;d&#x7F;</p>"},
    // The 15 bytes take the literal's own NUL as well: a second NUL, after the end tag.
    {"attribute without a name", std::string_view("<a \0=cid>l</a>", 15),  // NOLINT(bugprone-string-constructor)
     "<a rel=\"noopener noreferrer\">l</a>"},
    {"character reference out of range", "<p>a&#xaaaaaaaaaaaaaaaaaaaaa;b</p>",
     "<p>a\xEF\xBF\xBD"
     "b</p>"},
    {"C1 control from a reference", "<p>a&#x90;b&#x80;</p>",
     "<p>a\xEF\xBF\xBD"
     "b\xE2\x82\xAC</p>"},
    {"unknown elements hoisted", "<o:p>a</o:p><custom-el x=1>b</custom-el>", "ab"},
    {"img relative src removed uncounted", "<img src=\"a.png\" alt=\"x\">", "<img alt=\"x\">"},
};

class CleanCases : public ::testing::TestWithParam<Case> {};

// The second pass matters because a parser may rebuild markup that looks fine. Dropping only the
// object from "<p><object><div>y</div></object></p>" would leave a div inside a p; a parser closes
// the p there and makes three elements of it. The expected "<p>y</p>" reads back as the same tree.
TEST_P(CleanCases, GivesExactOutputAndIsStable) {
  const Case& c = GetParam();
  std::string once = clean(c.input);
  EXPECT_EQ(once, c.output);
  EXPECT_EQ(clean(once), once);
}

// GoogleTest takes only letters, digits and underscores in these names, so "tab-split scheme" runs
// as tab_split_scheme. Two names that differ only in punctuation would collide.
INSTANTIATE_TEST_SUITE_P(Table, CleanCases, ::testing::ValuesIn(kCases), [](const auto& info) {
  std::string name;
  // The cast is needed because isalnum is undefined for negative values, which a plain char can
  // hold.
  for (char ch : std::string(info.param.name)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return name;
});

// In block mode the image element stays with its other attributes and only src goes. The removal
// is counted, but no address is handed out, as no placeholder in the markup would refer to it.
TEST(MessageHtmlClean, RemoteImageBlockedWithoutFlag) {
  CleanedHtml r =
      message_html_clean("<img src=\"https://example.org/a.png\" alt=\"a\" width=\"3\">", {}, RemoteImages::block);
  EXPECT_EQ(r.fragment, "<img alt=\"a\" width=\"3\">");
  EXPECT_EQ(r.blocked_images, 1u);
  EXPECT_TRUE(r.remote_addresses.empty());
}

// The number in each placeholder is the index of its address in remote_addresses. The second src
// has blanks around the same address, so it must be trimmed before the comparison to share number
// 0.
TEST(MessageHtmlClean, RemoteImagesNumberedOncePerAddress) {
  CleanedHtml r = message_html_clean(
      "<img src=\"https://a.example/1.png\"><img src=\" https://a.example/1.png \">"
      "<img src=\"https://a.example/1.png\"><img src=\"http://b.example/2.png\">",
      {}, RemoteImages::placeholder);
  EXPECT_EQ(r.fragment,
            "<img src=\"cid:mervok-remote-0\"><img src=\"cid:mervok-remote-0\">"
            "<img src=\"cid:mervok-remote-0\"><img src=\"cid:mervok-remote-1\">");
  // Counts images, not addresses: four elements were held back although only two addresses are
  // listed.
  EXPECT_EQ(r.blocked_images, 4u);
  ASSERT_EQ(r.remote_addresses.size(), 2u);
  EXPECT_EQ(r.remote_addresses[0], "https://a.example/1.png");
  EXPECT_EQ(r.remote_addresses[1], "http://b.example/2.png");
}

// The map key is lower case without angle brackets. The first src reaches it only after blanks are
// trimmed, the scheme is matched in any case, the brackets are removed and the identifier is
// lowered.
TEST(MessageHtmlClean, CidImagesResolveThroughTheMap) {
  InlineImageMap images{{"logo@x", "data:image/png;base64,AAAA"}};
  CleanedHtml r = message_html_clean(
      "<img src=\"  CID:<Logo@X>  \"><img src=\"cid:missing\"><img src=\"data:image/gif;base64,R0\">"
      "<img src=\"data:text/html,x\">",
      images, RemoteImages::placeholder);
  // An identifier absent from the map costs the image its src, as the non-image data URL does, but
  // only the latter is counted.
  EXPECT_EQ(r.fragment, "<img src=\"data:image/png;base64,AAAA\"><img><img src=\"data:image/gif;base64,R0\"><img>");
  EXPECT_EQ(r.blocked_images, 1u);  // the non-image data URL
  EXPECT_TRUE(r.remote_addresses.empty());
}

// An https src in the same mode counts as one blocked image; a script URL or a relative path
// counts as none. The counter therefore can't be read as the number of images left without src.
TEST(MessageHtmlClean, JavascriptImageIsRemovedBeforeCounting) {
  CleanedHtml r = message_html_clean("<img src=\"javascript:x\"><img src=\"/rel.png\">", {}, RemoteImages::block);
  EXPECT_EQ(r.fragment, "<img><img>");
  EXPECT_EQ(r.blocked_images, 0u);
}

TEST(MessageHtmlClean, HostilePageCleansSafelyAndStably) {
  const char* page =
      "<html><head><script>x</script><style>@import url(http://e/x.css); b{}</style></head>"
      "<body onload=alert(1)><svg onload=alert(1)><circle/></svg><math><mtext>m</mtext></math>"
      "<a href=\"javascript:alert(1)\" onclick=\"x\">j</a><a href=\"JaVaScRiPt:alert(2)\">k</a>"
      "<div style=\"background-image:url(javascript:x)\">d</div><iframe src=\"https://e/\"></iframe>"
      "<img src=x onerror=alert(1)><object data=x></object><embed src=x><form action=x><input></form>"
      "<table><tr><td style=\"behavior:url(x.htc);color:red\">c</td></tr></table></body></html>";
  std::string out = clean(page);
  // The tag names are searched without their closing bracket, so a tag that kept attributes would
  // be found too. "<style" is not in the list because style elements are kept.
  for (const char* banned : {"<script", "onload", "onclick", "onerror", "javascript:", "<svg", "<math", "<iframe",
                             "<object", "<embed", "<form", "<input"}) {
    EXPECT_EQ(out.find(banned), std::string::npos) << banned << " in " << out;
  }
  // No url( in any attribute: every one that remains sits in the style element's sheet.
  std::size_t sheet_end = out.find("</style>");
  EXPECT_EQ(out.find("url(", sheet_end), std::string::npos);
  // Each link's text up to its first closing bracket must hold the rel value. That bracket really
  // ends the tag, since the cleaner writes one inside an attribute value as a reference.
  for (std::size_t a = out.find("<a "); a != std::string::npos; a = out.find("<a ", a + 1)) {
    EXPECT_NE(out.substr(a, out.find('>', a) - a).find("rel=\"noopener noreferrer\""), std::string::npos);
  }
  EXPECT_EQ(clean(out), out);
}

// The input leaves 6000 elements open, a ul and an li per round. The cut may remove tags but not
// the text at the bottom.
TEST(MessageHtmlClean, DeepNestingIsBoundedAndStable) {
  std::string html;
  for (int i = 0; i < 3000; ++i) html += "<ul><li>";
  html += "deep";
  std::string out = clean(html);
  EXPECT_NE(out.find("deep"), std::string::npos);
  std::size_t opened = 0;
  for (std::size_t p = out.find("<ul>"); p != std::string::npos; p = out.find("<ul>", p + 1)) ++opened;
  // Only ul tags are counted, and each stands for itself and its li, so the depth is twice the
  // count: 100 lists would mean 200 levels.
  EXPECT_LE(opened * 2, kHtmlDepthLimit);
  EXPECT_EQ(clean(out), out);
}

// A tree walk that called itself for each level could need 300000 stack frames here. The letter x
// occurs in no tag, so finding it proves that the text came through.
TEST(MessageHtmlClean, HundredsOfThousandsOfSpansDoNotCrash) {
  std::string html;
  for (int i = 0; i < 300000; ++i) html += "<span>";
  html += "x";
  std::string out = clean(html);
  EXPECT_NE(out.find('x'), std::string::npos);
}

TEST(MessageHtmlClean, MarkupPastTheParseMemoryShowsItsTextOnly) {
  // Distinct formatting elements left open are reopened before every paragraph's text.
  std::string html;
  // The differing titles matter: a parser keeps at most three identical formatting elements for
  // reopening, but has no such bound on distinct ones. Paragraph n reopens the n - 1 elements
  // before it, about 4.5 million in all for 3000 paragraphs.
  for (int i = 0; i < 3000; ++i) html += "<p><i title=" + std::to_string(i) + "><span>x & y";
  HtmlCleanLimits limits;
  // 8 MiB could not hold those elements even at two bytes each, so this input has to take the
  // text-only path.
  limits.memory = 8 * 1024 * 1024;
  CleanedHtml r = message_html_clean(html, {}, RemoteImages::block, limits);
  EXPECT_EQ(r.fragment.find('<'), std::string::npos);
  // One paragraph gives "x &amp; y", nine characters, and the next follows with nothing between
  // them; its first three make twelve. The text is still escaped although no tags are left.
  EXPECT_EQ(r.fragment.substr(0, 12), "x &amp; yx &");
  // The escaped text must read back as the same text, so "&amp;" may not turn into "&amp;amp;".
  EXPECT_EQ(message_html_clean(r.fragment, {}, RemoteImages::block, limits).fragment, r.fragment);
}

// More than the scheme is checked: a good scheme still fails with a blank in the host or a port
// above 65535. Blanks in front and a tab inside the scheme are ignored, and a URL without a scheme
// is refused, even one that names a host.
TEST(UrlSchemeAllowed, ReadsUrlsAsBrowsersDo) {
  EXPECT_TRUE(url_scheme_allowed("https://example.org/a?b#c"));
  EXPECT_TRUE(url_scheme_allowed("  HTTP://EXAMPLE.ORG"));
  EXPECT_TRUE(url_scheme_allowed("ht\ttp://example.org"));
  EXPECT_TRUE(url_scheme_allowed("cid:part@x"));
  EXPECT_TRUE(url_scheme_allowed("data:image/png;base64,AA"));
  EXPECT_FALSE(url_scheme_allowed("//example.org/"));
  EXPECT_FALSE(url_scheme_allowed("a.png"));
  EXPECT_FALSE(url_scheme_allowed("vbscript:x"));
  EXPECT_FALSE(url_scheme_allowed("https://exa mple.org/"));
  EXPECT_FALSE(url_scheme_allowed("https://example.org:99999/"));
  EXPECT_FALSE(url_scheme_allowed(""));
}

// The value is cut at its semicolons and a piece with url( in any letter case is dropped whole.
// The others keep their bytes, so "color: red " still has its trailing blank in the result.
TEST(StyleDeclarations, KeepsPiecesAsTheyStand) {
  EXPECT_EQ(style_value_clean("color: red ; background:Url(x) ;margin:0"), "color: red ;margin:0");
  // The final semicolon survives, so a value with nothing to drop comes back unchanged.
  EXPECT_EQ(style_value_clean("a:b;"), "a:b;");
  EXPECT_EQ(style_value_clean("background:url(x)"), "");
  EXPECT_EQ(style_value_clean(""), "");
}

}  // namespace
}  // namespace mervok::html
