#include "engine/html/nesting_guard.hpp"

#include <gtest/gtest.h>

#include <string>

namespace mervok::html {
namespace {

std::string repeat(std::string_view piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

TEST(HtmlNestingGuard, LeavesOrdinaryMarkupAlone) {
  const char* ordinary[] = {
      "<p>a<p>b<p>c",
      "<ul><li>a<li>b<li>c</ul>",
      "<table><tr><td>a<td>b<tr><td>c</table>",
      "<div><span><b>x</b></span></div>",
      "<style><div><div><div></style>",
      "<svg><g/><g/></svg>",
  };
  for (const char* html : ordinary) {
    std::string text = repeat(html, 500);
    EXPECT_FALSE(html_nesting_guard(text, 32).has_value()) << html;
  }
}

TEST(HtmlNestingGuard, DropsTagsPastTheLimitAndKeepsText) {
  std::string html = repeat("<div>x", 10) + repeat("</div>", 10);
  auto out = html_nesting_guard(html, 4);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(*out, repeat("<div>x", 4) + repeat("x", 6) + repeat("</div>", 4));
}

TEST(HtmlNestingGuard, CountsWhatTheParserKeepsOpen) {
  // Each of these nests for real in the parser: the guard must cut them.
  const char* hostile[] = {
      "<span><div></span>",                   // an inline end tag cannot cross a block
      "<li><blockquote>",                     // a new li does not close one outside a blockquote
      "<p><i title=x></p>t",                  // closed with its p, reopened before the next text
      "<math><annotation-xml><style><mrow>",  // a foreign style holds markup
      "<td><div></td>",                       // no table: the cell tags are ignored, the div stays
      "<p><object><div>",
      "<b><i><u>",
      "<table><tr><td>",
  };
  for (const char* piece : hostile) {
    auto out = html_nesting_guard(repeat(piece, 2000), 64);
    EXPECT_TRUE(out.has_value()) << piece;
  }
}

}  // namespace
}  // namespace mervok::html
