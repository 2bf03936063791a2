// The message cleaner beside gumbo's bare parse of the same generated files, in the same run:
// newsletters (nested tables, styles, images), long digests, and ten kinds of hostile nesting at
// 1,000, 5,000 and 10,000 levels. Cleaning (guard, parse, walk, serialise) should reach at least
// 0.7 × the bare parse's MB/s on real mail, and its time per level must stay flat with depth
// where the bare parse's grows.
//
//   build/main/bench/html/html_clean_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include <gumbo.h>

#include "engine/html/html_clean.hpp"

namespace {

using mervok::html::InlineImageMap;
using mervok::html::message_html_clean;
using mervok::html::RemoteImages;

// Each section is one row of the outer table and closes all it opens, so more sections make the
// message longer but never deeper: three tables at most. Inline styles, an onclick, a remote
// background and remote images give the cleaner attributes to examine, not just tags.
std::string newsletter(int sections) {
  std::string html =
      "<html><head><style>body{margin:0}.btn{color:#fff;background:#2878a8}td{font-family:Arial}"
      "</style></head><body><table width=\"100%\" cellpadding=\"0\" cellspacing=\"0\" bgcolor=\"#f4f4f4\">";
  for (int i = 0; i < sections; ++i) {
    html +=
        "<tr><td align=\"center\"><table width=\"600\" style=\"border:1px solid #ddd;margin:0 auto\">"
        "<tr><td style=\"padding:12px\"><img src=\"https://cdn.example.com/img/" +
        std::to_string(i) +
        ".png\" width=\"576\" height=\"200\" alt=\"Bannière\"></td></tr><tr><td><table><tr>"
        "<td valign=\"top\" width=\"50%\"><h2 style=\"font-size:20px;color:#17231b\">Titre " +
        std::to_string(i) +
        "</h2><p style=\"line-height:1.5\">Lorem ipsum dolor sit amet, <b>consectetur</b> adipiscing elit, "
        "sed do <a href=\"https://example.com/track?u=1&amp;i=" +
        std::to_string(i) +
        "\" style=\"color:#2878a8\">eiusmod</a> tempor incididunt ut labore et dolore magna aliqua.</p>"
        "</td><td valign=\"top\"><font face=\"Arial\" size=\"2\" color=\"#333\">Ut enim ad minim veniam, "
        "quis nostrud exercitation ullamco laboris nisi ut aliquip ex ea commodo consequat.</font>"
        "<div class=\"btn\" onclick=\"track()\" style=\"background:url(https://t.example/p.gif);padding:8px\">"
        "<a href=\"https://example.com/buy\">Acheter</a></div></td></tr></table></td></tr></table></td></tr>";
  }
  html += "</table><img src=\"https://t.example/open.gif\" width=\"1\" height=\"1\"></body></html>";
  return html;
}

// The flat counterpart of the newsletter: messages follow one another as siblings in a single div.
// The text mixes entities, raw UTF-8 and a pre block with a line break, so character handling
// weighs more than structure.
std::string digest(int messages) {
  std::string html = "<div style=\"font-family:monospace\">";
  for (int i = 0; i < messages; ++i) {
    html += "<hr><p><b>Message " + std::to_string(i) + "</b><br>De : liste@example.org<br>Objet : Re: question " +
            std::to_string(i) +
            "</p><blockquote style=\"border-left:2px solid #ccc;padding-left:8px\">"
            "<p>&gt; Le texte cité, avec des &eacute;l&eacute;ments &amp; des entités.</p></blockquote>"
            "<pre>    code { indenté }\n    ligne 2</pre><ul><li>point un</li><li>point deux</li></ul>";
  }
  return html + "</div>";
}

// One level of nesting. `close` must end the tags of `open` in reverse order, since hostile
// repeats each string as it stands. A level may hold several elements: "table" opens three tags,
// so 1,000 levels are 3,000 open tags.
struct Hostile {
  const char* name;
  const char* open;
  const char* close;
};

// Ten ways to nest for real in the parser.
constexpr Hostile kHostile[] = {
    {"ul_li", "<ul><li>", "</li></ul>"},
    {"div", "<div>", "</div>"},
    {"span", "<span>", "</span>"},
    {"b", "<b>", "</b>"},
    {"table", "<table><tr><td>", "</td></tr></table>"},
    {"blockquote", "<blockquote>", "</blockquote>"},
    {"font", "<font size=2>", "</font>"},
    {"svg_g", "<svg><g>", "</g></svg>"},
    {"dl_dd_div", "<dl><dd><div>", "</div></dd></dl>"},
    {"p_inline_mix", "<p><i><span>", "</span></i></p>"},
};

// Opens every level before closing any, with a letter in each so that none is empty: "b" at depth
// 2 gives <b>x<b>x</b></b>. The size grows linearly with depth; "table" at 10,000 levels is 34
// bytes a level, 340,000 in all.
std::string hostile(const Hostile& kind, int depth) {
  std::string html;
  for (int i = 0; i < depth; ++i) {
    html += kind.open;
    html += "x";
  }
  for (int i = 0; i < depth; ++i) html += kind.close;
  return html;
}

// The time includes freeing the tree, as clean also pays for destroying its result. The output
// must be destroyed with the options it was parsed with, since they carry the allocator.
void bare_parse(const std::string& html) {
  GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size());
  benchmark::DoNotOptimize(output->root);
  gumbo_destroy_output(&kGumboDefaultOptions, output);
}

// The empty image map is static so that it is built once rather than at each iteration.
void clean(const std::string& html) {
  static const InlineImageMap kNoImages;
  auto result = message_html_clean(html, kNoImages, RemoteImages::block);
  benchmark::DoNotOptimize(result.fragment.data());
}

// The function is a template argument, so both contenders run through the same loop and differ
// only in the call.
template <void (*Run)(const std::string&)>
void throughput(benchmark::State& state, const std::string& html) {
  for (auto _ : state) Run(html);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * html.size()));
}

// The counter holds millions of levels per iteration. The library turns it into a rate over time,
// then inverts it, which gives microseconds per level: 1,000 levels in 2 ms are 0.5 million levels
// a second, shown as 2.
template <void (*Run)(const std::string&)>
void per_level(benchmark::State& state, const std::string& html, int depth) {
  for (auto _ : state) Run(html);
  state.counters["us_per_level"] = benchmark::Counter(
      static_cast<double>(depth) / 1e6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * html.size()));
}

// Both messages are built at the first call and kept until exit, so the returned reference stays
// valid. Callers evaluate this before entering the timed loop. Any name but "newsletter" gives the
// digest.
const std::string& corpus(const char* name) {
  static const std::string kNewsletter = newsletter(60);
  static const std::string kDigest = digest(400);
  return std::strcmp(name, "newsletter") == 0 ? kNewsletter : kDigest;
}

// Registers each bare parse just before the cleaning of the same input, so that the two lines sit
// together in the output: 4 benchmarks on mail and 60 on nesting (10 kinds, 3 depths, 2
// contenders).
int register_all() {
  for (const char* name : {"newsletter", "digest"}) {
    benchmark::RegisterBenchmark((std::string("mail/") + name + "/gumbo_bare_parse").c_str(),
                                 [name](benchmark::State& s) { throughput<bare_parse>(s, corpus(name)); });
    benchmark::RegisterBenchmark((std::string("mail/") + name + "/clean").c_str(),
                                 [name](benchmark::State& s) { throughput<clean>(s, corpus(name)); });
  }
  for (const Hostile& kind : kHostile) {
    for (int depth : {1000, 5000, 10000}) {
      std::string html = hostile(kind, depth);
      std::string label = std::string("hostile/") + kind.name + "/" + std::to_string(depth);
      // The lambda runs long after this iteration has ended, so it holds its own copy of `html`; a
      // reference would dangle.
      benchmark::RegisterBenchmark((label + "/gumbo_bare_parse").c_str(), [html, depth](benchmark::State& s) {
        per_level<bare_parse>(s, html, depth);
      })->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark((label + "/clean").c_str(), [html, depth](benchmark::State& s) {
        per_level<clean>(s, html, depth);
      })->Unit(benchmark::kMillisecond);
    }
  }
  return 0;
}

// Initialising this constant is what runs register_all, before main starts. That is early enough
// for the library to find the benchmarks, and register_all relies on no other run-time initialised
// global here, kHostile being constexpr.
const int kRegistered = register_all();

}  // namespace
