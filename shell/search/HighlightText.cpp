/*
 * Fills a fixed JavaScript template with the search text as a script string literal and runs it in
 * an embedded browser. The page answers with the number of matches, which is passed to the
 * optional callback. A wait-cursor object is shared with that callback so it lives until the
 * answer arrives.
 */
#include "HighlightText.h"

#include "WaitCursor.h"
#include "core/ScriptString.h"

#include <memory>

namespace {
// The text of the body's visible text nodes is searched as one string, so an occurrence may
// span elements; each occurrence's pieces are wrapped from the last to the first, which keeps
// the offsets still to be used valid.
const char* const kScript = R"JS(
(function (needle) {
  var body = document.body;
  if (!body || !needle) return 0;
  var skip = {SCRIPT: 1, STYLE: 1, NOSCRIPT: 1, TEMPLATE: 1, TEXTAREA: 1};
  var walker = document.createTreeWalker(body, NodeFilter.SHOW_TEXT, {acceptNode: function (n) {
    for (var p = n.parentNode; p && p !== body; p = p.parentNode)
      if (skip[p.nodeName]) return NodeFilter.FILTER_REJECT;
    return NodeFilter.FILTER_ACCEPT;
  }});
  var nodes = [], starts = [], lens = [], text = '';
  for (var n = walker.nextNode(); n; n = walker.nextNode()) {
    nodes.push(n); starts.push(text.length); lens.push(n.data.length); text += n.data;
  }
  var re = new RegExp(needle.replace(/[.*+?^${}()|[\]\\]/g, '\\$&'), 'gi');
  var found = [], m;
  while ((m = re.exec(text)) !== null) found.push([m.index, m.index + m[0].length]);
  var lastSpan = null, i = nodes.length - 1;
  for (var k = found.length - 1; k >= 0; --k) {
    var s = found[k][0], e = found[k][1];
    while (i >= 0 && starts[i] >= e) --i;
    for (var j = i; j >= 0 && starts[j] + lens[j] > s; --j) {
      if (lens[j] === 0) continue;
      var range = document.createRange();
      range.setStart(nodes[j], Math.max(s, starts[j]) - starts[j]);
      range.setEnd(nodes[j], Math.min(e, starts[j] + lens[j]) - starts[j]);
      var span = document.createElement('span');
      span.setAttribute('style', 'background-color: yellow; font-weight: bolder;');
      range.surroundContents(span);
      if (k === found.length - 1) lastSpan = span;
    }
  }
  if (lastSpan) lastSpan.scrollIntoView(true);
  return found.length;
})(%1)
)JS";
} // namespace

// The template's only placeholder, %1, receives the text as ScriptString renders it.
QString HighlightScript(const QString& text) {
    return QString::fromUtf8(kScript).arg(platform::ScriptString(text));
}

void HighlightText(platform::TEmbeddedWB* browser, const QString& text,
                   std::function<void(int)> done) {
    // Created before the early return, so on that path it is released at once. Otherwise the
    // callback's copy keeps it alive until the script answers.
    auto cursor = std::make_shared<platform::TWaitCursor>();
    if (!browser || browser->Busy() || text.isEmpty())
        return;
    // A result that is not a number converts to 0.
    browser->RunScript(HighlightScript(text), [cursor, done](const QVariant& result) {
        if (done)
            done(result.toInt());
    });
}
