// The preview web view in a real shell under a virtual display: a loopback test
// site shown in the child view, the agent's records, the page scripts and the
// commands' life cycle.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "gui_host.hpp"
#include "preview/agent.hpp"
#include "preview/devtools.hpp"
#include "preview/scripts.hpp"
#include "preview/view.hpp"
#include "support/recording_sink.hpp"

using namespace std::chrono_literals;
using talvu::Json;
using talvu::Reply;
using talvu::preview::PreviewBounds;
using talvu::preview::PreviewState;
using talvu::testing::GuiHost;
using talvu::testing::RecordedEvent;
using talvu::testing::RecordingSink;
using talvu::testing::SiteResponse;
using talvu::testing::TestSite;
namespace preview = talvu::preview;

namespace {

// Left, top, width and height: LifeCycle reads them back from the widget as margins 0 and 40 and
// size 800 by 600.
const PreviewBounds kBounds{0, 40, 800, 600};

// The "ready" call sits at the end of the same script element, so its record means the page's own
// script ran to the end. The path is its second argument, which lets a test tell which page
// reported.
std::string page(const std::string& body, const std::string& script = "") {
  return "<!doctype html><html><head><meta charset=utf-8><title>t</title></head><body>" + body + "<script>" + script +
         "\nconsole.info('ready', location.pathname);</script></body></html>";
}

// The first six console calls run synchronously, so their records can be checked by index. The two
// throws come from timers and the rejection from a promise, and "done" is logged 100 ms later as
// the end marker.
const char* kConsoleScript = R"JS(
console.log(undefined, null, 1, 'a');
console.warn('w');
console.error(new Error('x'));
console.info(document.body);
console.debug(document.createElement('div'));
var o = {}; o.self = o; console.log(o);
setTimeout(function () { throw new Error('boom'); }, 0);
setTimeout(function () { throw 'plain'; }, 0);
Promise.reject(new Error('nope'));
setTimeout(function () { console.log('done'); }, 100);
)JS";

// Logs 0 to 249, fifty more than the 200 records the queue test expects to survive.
std::string flood_script() { return "for (var i = 0; i < 250; i++) console.log(i);"; }

std::map<std::string, SiteResponse> site_routes() {
  std::string deep = "<div id=\"deep\">";
  // With the body at depth 0 and #deep at depth 1, these eleven divs take depths 2 to 12 and the
  // span depth 13. The snapshot therefore has to stop inside the chain.
  for (int i = 0; i < 11; ++i) deep += "<div>";
  deep += "<span>bottom</span>";
  for (int i = 0; i < 11; ++i) deep += "</div>";
  deep += "</div>";
  std::map<std::string, SiteResponse> r;
  r["/console"] = {200, "text/html; charset=utf-8",
                   "<!doctype html><html><body id=\"main\" class=\"a b\"><script>" + std::string(kConsoleScript) +
                       "</script></body></html>"};
  r["/flood"] = {200, "text/html; charset=utf-8", page("", flood_script())};
  r["/net"] = {200, "text/html; charset=utf-8", page("net")};
  r["/api/ok"] = {200, "text/plain", "hello"};
  r["/api/missing"] = {404, "text/plain", "missing"};
  // The attribute value mixes both quote-sensitive characters and a closing script tag, to try the
  // escaping of selectors. The 800 letters exceed the 500 that inspection returns, and #h listens
  // for seven mouse and pointer events so that a hover script sending more than it should is
  // noticed.
  r["/form"] = {200, "text/html; charset=utf-8",
                page(R"(<textarea id="f" data-k='x"__VAL__</script>'></textarea><a id="go" href="/next">next</a>
<div id="h">hover me</div><p>)" + std::string(800, 'z') +
                         R"(</p>)",
                     R"(window.__seen = [];
document.addEventListener('input', function (e) { __seen.push('input:' + e.bubbles + ':' + e.target.id); });
document.addEventListener('change', function (e) { __seen.push('change:' + e.bubbles + ':' + e.target.id); });
['mouseover', 'mouseenter', 'mousedown', 'mouseup', 'click', 'mousemove', 'pointerover'].forEach(function (t) {
  document.getElementById('h').addEventListener(t, function (e) { __seen.push(t + ':' + e.bubbles); });
});)")};
  r["/next"] = {200, "text/html; charset=utf-8", page("next")};
  // Blank text, script, style and noscript are mixed in with real content because the snapshot is
  // expected to leave them out.
  r["/snap"] = {200, "text/html; charset=utf-8",
                "<!doctype html><html><body>\n <script>var x = 1;</script>\n"
                "<main id=\"m\" role=\"main\" aria-label=\"Main area\"><ul><li>one</li><li value=\"7\">two</li></ul>"
                "<button>go</button><input type=\"text\" name=\"q\" value=\"v\"><a href=\"/x\">link</a>"
                "<img src=\"/i.png\"><style>p{}</style><noscript>n</noscript> text here </main>" +
                    deep + "<script>console.info('ready', location.pathname);</script></body></html>"};
  // Nothing in this body counts as a snapshot child, which exercises the case of an element with
  // text but no children.
  r["/empty"] = {200, "text/html; charset=utf-8",
                 "<!doctype html><html><body> <script>console.info('ready', location.pathname)</script> </body></html>"};
  return r;
}

// One preview per test: its state, the events it produced and the site it shows.
struct Preview {
  GuiHost& host;
  std::shared_ptr<PreviewState> state = std::make_shared<PreviewState>();
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  TestSite& site;

  Reply navigate(const std::string& url, PreviewBounds b = kBounds) {
    // The worker blocks here until the main thread has run the command. Waiting for events has to
    // stay on the worker, since a wait on the main thread would stall the loop that the web view
    // needs.
    return host.on_main([&] { return preview::navigate(state, host.shell(), sink, url, b); });
  }
  Reply run(const std::string& script) {
    return host.on_main([&] { return preview::evaluate(*state, script); });
  }
  // In the tools' own script world, as the page-script commands run.
  Reply run_tool(const std::string& script) {
    return host.on_main([&] { return preview::run_tool(*state, script); });
  }
  Reply destroy() {
    return host.on_main([&] { return preview::destroy(*state); });
  }

  static bool is_console(const RecordedEvent& e, const Json& first_arg) {
    // The array and emptiness checks must precede args[0]. The comparison is by JSON value, so the
    // number 199 does not match the text "199".
    return e.name == "preview://console" && e.payload["args"].is_array() && !e.payload["args"].empty() &&
           e.payload["args"][0] == first_arg;
  }
  std::size_t count_console(const Json& first_arg) const {
    std::size_t n = 0;
    for (const auto& e : sink->events()) n += is_console(e, first_arg);
    return n;
  }
  // Waits for the n-th console record whose first argument is `first_arg`.
  Json wait_console(const Json& first_arg, std::size_t n = 1, std::chrono::milliseconds timeout = 15s) {
    // The predicate recounts the recorded events, so one that arrived before this call counts too.
    // That is why a second page needs n = 2: the first page's "ready" is still in the sink unless
    // it was cleared.
    bool ok = sink->wait_for(
        [&](const auto& evs) {
          std::size_t seen = 0;
          for (const auto& e : evs) seen += is_console(e, first_arg);
          return seen >= n;
        },
        timeout);
    EXPECT_TRUE(ok) << "no console record " << first_arg.dump();
    std::size_t seen = 0;
    for (const auto& e : sink->events())
      if (is_console(e, first_arg) && ++seen == n) return e.payload;
    // A timeout has already been reported as a failure; null lets the caller carry on without a
    // record.
    return nullptr;
  }
  // Logs `expression` from the page and returns the logged value.
  Json read(const std::string& expression) {
    // The counter is shared by all tests in the process, so a tag such as "read-3" never matches
    // the record of an earlier read.
    static int counter = 0;
    std::string tag = "read-" + std::to_string(++counter);
    // The expression is pasted in as source and evaluated in the page's script world. The tag
    // becomes args[0] and the value args[1], already converted by the agent's serialiser.
    EXPECT_TRUE(run("console.log('" + tag + "', " + expression + ");").ok());
    Json p = wait_console(tag);
    return p.is_null() ? p : p["args"][1];
  }
  Json wait_event(const std::string& name, std::chrono::milliseconds timeout = 15s) {
    EXPECT_TRUE(sink->wait_for_event(name, timeout)) << name;
    // The newest record wins. Tests that repeat a request clear the sink first, so that an earlier
    // answer is not taken for the new one. A null result may be a real payload; a missing event is
    // told apart by the failed expectation above.
    auto evs = sink->named(name);
    return evs.empty() ? Json() : evs.back().payload;
  }
  void open(const std::string& path) {
    // A fatal assertion leaves just this helper, not the calling test. The wait below accepts a
    // "ready" already in the sink, so open() suits the first page or a cleared sink.
    ASSERT_TRUE(navigate(site.url(path)).ok());
    wait_console("ready");
  }
};

void with_preview(const std::function<void(Preview&)>& body) {
  // The site is created outside run() so that it keeps serving until the shell has finished.
  TestSite site(site_routes());
  GuiHost::run([&](GuiHost& host) {
    Preview p{host, std::make_shared<PreviewState>(), std::make_shared<RecordingSink>(), site};
    // The body runs on the worker thread. A failed ASSERT returns from the body alone, so the view
    // is still destroyed afterwards.
    body(p);
    (void)p.destroy();  // cleanup only: the body has checked what it needed
  });
}

TEST(PreviewView, AgentRelaysConsoleCallsErrorsAndRejections) {
  with_preview([](Preview& p) {
    ASSERT_TRUE(p.navigate(p.site.url("/console")).ok());
    p.wait_console("done");
    auto consoles = p.sink->named("preview://console");
    // Six direct calls, two uncaught throws and one rejection make nine; the "done" record comes
    // on top.
    ASSERT_GE(consoles.size(), 9u);
    auto find = [&](const std::function<bool(const Json&)>& pred) -> Json {
      for (const auto& e : consoles)
        if (pred(e.payload)) return e.payload;
      ADD_FAILURE() << "missing console record";
      return Json::object();
    };
    Json first = consoles[0].payload;
    EXPECT_EQ(first["level"], "log");
    // JSON has no undefined, so the agent sends a marker string for it, while null stays null.
    EXPECT_EQ(first["args"].dump(), R"(["__undefined__",null,1,"a"])");
    // Milliseconds since 1970 pass this bound; seconds or a time counted from page load would not.
    EXPECT_GT(first["timestamp"].get<double>(), 1.6e12);
    EXPECT_FALSE(first.contains("stack"));
    EXPECT_EQ(consoles[1].payload["level"], "warn");
    Json error = consoles[2].payload;
    EXPECT_EQ(error["level"], "error");
    EXPECT_EQ(error["args"][0]["__type"], "Error");
    EXPECT_EQ(error["args"][0]["message"], "x");
    EXPECT_TRUE(error["args"][0]["stack"].is_string());
    EXPECT_EQ(consoles[3].payload["level"], "info");
    // Elements are reduced to tag, id and classes: the body with id "main" and class "a b" becomes
    // one short string.
    EXPECT_EQ(consoles[3].payload["args"].dump(), R"(["<body#main.a.b>"])");
    EXPECT_EQ(consoles[4].payload["level"], "debug");
    EXPECT_EQ(consoles[4].payload["args"].dump(), R"(["<div>"])");
    // The object contains itself and cannot be written as JSON, so its plain string form is sent
    // instead.
    EXPECT_EQ(consoles[5].payload["args"].dump(), R"(["[object Object]"])");

    // The remaining records are found by content, not index, so the test does not depend on how
    // timers and the rejection interleave. A substring match also leaves the engine free to add
    // words around the message.
    Json boom = find([](const Json& c) {
      return c["args"][0].is_string() && c["args"][0].get<std::string>().find("boom") != std::string::npos;
    });
    EXPECT_EQ(boom["level"], "error");
    EXPECT_TRUE(boom["stack"].is_string());
    Json plain = find([](const Json& c) {
      return c["args"][0].is_string() && c["args"][0].get<std::string>().find("plain") != std::string::npos;
    });
    EXPECT_EQ(plain["level"], "error");
    // A thrown string carries no stack, and the field is then left out, not set to null.
    EXPECT_FALSE(plain.contains("stack"));
    Json rejection = find([](const Json& c) { return c["args"][0] == "Unhandled Promise Rejection:"; });
    EXPECT_EQ(rejection["level"], "error");
    // The label and the rejection reason are separate arguments, so the reason keeps its structure
    // as a serialised error.
    EXPECT_EQ(rejection["args"][1]["message"], "nope");
    EXPECT_FALSE(rejection.contains("stack"));
  });
}

TEST(PreviewView, AgentRecordsFetchAndXhrTraffic) {
  with_preview([](Preview& p) {
    p.open("/net");
    // The requests run one after another inside an async function, and evaluation may answer
    // before they finish. Their URLs all differ, which lets by_url() find each record.
    ASSERT_TRUE(p.run(R"JS((async function () {
  await fetch('/api/ok', { method: 'post' }).then(function (r) { return r.text(); });
  await fetch('/api/missing').then(function (r) { return r.text(); });
  try { await fetch('http://127.0.0.1:1/refused'); } catch (e) {}
  var c = new AbortController();
  var pending = fetch('/api/ok?abort', { signal: c.signal });
  c.abort();
  try { await pending; } catch (e) {}
  await fetch(new Request('/api/ok?put', { method: 'PUT' })).then(function (r) { return r.text(); });
  function xhr(url, abort) {
    return new Promise(function (resolve) {
      var x = new XMLHttpRequest();
      x.open('get', url);
      x.onloadend = resolve;
      x.send();
      if (abort) x.abort();
    });
  }
  await xhr('/api/ok?x');
  await xhr('/api/missing?x');
  await xhr('http://127.0.0.1:1/refused-x');
  await xhr('/api/ok?x-abort', true);
})();)JS")
                    .ok());
    // Five fetches and four XMLHttpRequests give nine records, failed and aborted ones included.
    ASSERT_TRUE(p.sink->wait_for([](const auto& evs) {
      int n = 0;
      for (const auto& e : evs) n += e.name == "preview://network";
      return n >= 9;
    }));
    auto by_url = [&](const std::string& url) -> Json {
      for (const auto& e : p.sink->named("preview://network"))
        if (e.payload["url"] == url) return e.payload;
      ADD_FAILURE() << "no record for " << url;
      return Json::object();
    };
    auto keys = [](const Json& j) {
      std::string out;
      for (const auto& [k, v] : j.items()) out += k + ",";
      return out;
    };
    Json ok = by_url("/api/ok");
    // The keys are not in alphabetical order, so this checks the order in which the fields were
    // written as well as the full set.
    EXPECT_EQ(keys(ok), "method,url,status,statusText,reqType,startTime,duration,responseSize,error,");
    // The page passed "post" in lower case; the record holds the normalised method.
    EXPECT_EQ(ok["method"], "POST");
    EXPECT_EQ(ok["status"], 200);
    EXPECT_EQ(ok["statusText"], "OK");
    EXPECT_EQ(ok["reqType"], "fetch");
    // "hello" is 5 bytes, and "missing" below is 7.
    EXPECT_EQ(ok["responseSize"], 5);
    EXPECT_TRUE(ok["error"].is_null());
    EXPECT_GE(ok["duration"].get<double>(), 0);
    EXPECT_GT(ok["startTime"].get<double>(), 1.6e12);

    Json missing = by_url("/api/missing");
    EXPECT_EQ(missing["method"], "GET");
    EXPECT_EQ(missing["status"], 404);
    EXPECT_EQ(missing["statusText"], "Not Found");
    EXPECT_EQ(missing["responseSize"], 7);

    for (const char* failed : {"http://127.0.0.1:1/refused", "/api/ok?abort"}) {
      Json f = by_url(failed);
      EXPECT_TRUE(f["status"].is_null()) << failed;
      EXPECT_TRUE(f["responseSize"].is_null()) << failed;
      // The wording of a fetch failure comes from the engine, so it only has to be non-empty. The
      // XMLHttpRequest cases below have fixed texts.
      EXPECT_TRUE(f["error"].is_string() && !f["error"].get<std::string>().empty()) << failed;
    }
    // A Request object resolves its URL, so this record is absolute, whereas a string passed to
    // fetch is recorded as the page wrote it.
    Json put = by_url(p.site.url("/api/ok?put"));
    EXPECT_EQ(put["method"], "PUT");

    Json xok = by_url("/api/ok?x");
    EXPECT_EQ(xok["reqType"], "xhr");
    EXPECT_EQ(xok["method"], "GET");
    EXPECT_EQ(xok["status"], 200);
    EXPECT_EQ(xok["responseSize"], 5);
    EXPECT_TRUE(xok["error"].is_null());
    Json xmissing = by_url("/api/missing?x");
    EXPECT_EQ(xmissing["status"], 404);
    EXPECT_EQ(xmissing["statusText"], "Not Found");
    Json xrefused = by_url("http://127.0.0.1:1/refused-x");
    EXPECT_TRUE(xrefused["status"].is_null());
    EXPECT_EQ(xrefused["error"], "Network error");
    Json xabort = by_url("/api/ok?x-abort");
    EXPECT_TRUE(xabort["status"].is_null());
    EXPECT_EQ(xabort["error"], "Aborted");
  });
}

TEST(PreviewView, QueueBeforeTheFirstConnectionKeepsTheFirst200) {
  with_preview([](Preview& p) {
    // open() would time out here, because this page's "ready" is beyond the limit and never
    // arrives.
    ASSERT_TRUE(p.navigate(p.site.url("/flood")).ok());
    // Counting starts at 0, so 199 is the 200th and last record kept.
    p.wait_console(199);
    p.read("1");  // everything queued before has been delivered by now
    std::vector<int> numbers;
    // The record from read() starts with a text tag, so filtering on integers leaves the flood
    // alone.
    for (const auto& e : p.sink->named("preview://console"))
      if (e.payload["args"][0].is_number_integer()) numbers.push_back(e.payload["args"][0].get<int>());
    ASSERT_EQ(numbers.size(), 200u);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(numbers[static_cast<std::size_t>(i)], i);
    // The page's "ready" came after the flood: over the limit too.
    EXPECT_EQ(p.count_console("ready"), 0u);
  });
}

TEST(PreviewView, FillClickAndHoverTakeTheirArgumentsLiterally) {
  with_preview([](Preview& p) {
    p.open("/form");
    const std::string selector = R"([data-k='x"__VAL__</script>'])";
    // The selector contains __VAL__ and the value __SEL__, so filling in one argument and then
    // searching the result for the other would corrupt them. The quotes, backslash, line break and
    // closing script tag test the escaping.
    const std::string value = "said \"hi\" \\ back __SEL__ </script>\nline2 '";
    ASSERT_TRUE(p.host.on_main([&] { return preview::run_tool(*p.state, preview::fill_script(selector, value)); }).ok());
    EXPECT_EQ(p.read("document.getElementById('f').value"), value);
    // The listeners sit on the document, so they hear these events because both bubble; input has
    // to come before change.
    EXPECT_EQ(p.read("__seen.join(',')"), "input:true:f,change:true:f");

    ASSERT_TRUE(p.run("__seen.length = 0;").ok());
    ASSERT_TRUE(p.run_tool(preview::hover_script("#h")).ok());
    // Of the seven events watched on #h, hovering sends mouseover alone.
    EXPECT_EQ(p.read("__seen.join(',')"), "mouseover:true");
    // No element: nothing happens.
    ASSERT_TRUE(p.run_tool(preview::fill_script("#absent", "v")).ok());
    ASSERT_TRUE(p.run_tool(preview::click_script("#absent")).ok());
    EXPECT_EQ(p.read("__seen.join(',')"), "mouseover:true");

    ASSERT_TRUE(p.run_tool(preview::click_script("#go")).ok());
    // The first "ready" came from /form; the second shows that the click really followed the link.
    Json next = p.wait_console("ready", 2);
    EXPECT_EQ(next["args"][1], "/next");
  });
}

TEST(PreviewView, InspectAnswersThroughTheAgentOnly) {
  with_preview([](Preview& p) {
    p.open("/form");
    // The tools' channel is not in the page's script world: the page neither sees it
    // nor reaches the bridge with answers of its own.
    EXPECT_EQ(p.read("typeof window.__talvu_send"), "undefined");
    ASSERT_TRUE(p.run("window.__talvu_send = function () {}; "
                      "try { __talvu_send({ type: 'inspect-result', data: { tagName: 'fake' } }); } catch (e) {}").ok());
    ASSERT_TRUE(p.run_tool(preview::inspect_script(R"([data-k='x"__VAL__</script>'])")).ok());
    Json r = p.wait_event("preview://inspect-result");
    EXPECT_EQ(p.sink->named("preview://inspect-result").size(), 1u) << "the page's imitation never arrived";
    std::string keys;
    for (const auto& [k, v] : r.items()) keys += k + ",";
    EXPECT_EQ(keys, "tagName,id,className,textContent,boundingBox,computedStyles,");
    EXPECT_EQ(r["tagName"], "textarea");
    EXPECT_EQ(r["id"], "f");
    // A missing class is reported as null, while empty text stays an empty string.
    EXPECT_TRUE(r["className"].is_null());
    EXPECT_EQ(r["textContent"], "");
    EXPECT_GT(r["boundingBox"]["width"].get<double>(), 0);
    std::string styles;
    for (const auto& [k, v] : r["computedStyles"].items()) {
      styles += k + ",";
      EXPECT_TRUE(v.is_string());
    }
    EXPECT_EQ(styles, "color,background-color,font-size,font-family,padding,margin,border,display,position,width,height,");
    EXPECT_EQ(r["computedStyles"]["display"], "inline-block");
    EXPECT_EQ(r["computedStyles"]["border"].type(), Json::value_t::string);

    p.sink->clear();
    ASSERT_TRUE(p.run_tool(preview::inspect_script("p")).ok());
    Json para = p.wait_event("preview://inspect-result");
    EXPECT_TRUE(para["id"].is_null());
    EXPECT_TRUE(para["className"].is_null());
    // The paragraph holds 800 letters and the answer is cut to the first 500.
    EXPECT_EQ(para["textContent"].get<std::string>(), std::string(500, 'z'));

    p.sink->clear();
    ASSERT_TRUE(p.run_tool(preview::inspect_script(".nothing-matches")).ok());
    // An unmatched selector still gets an answer, with a null payload, so the caller is not left
    // waiting.
    EXPECT_TRUE(p.wait_event("preview://inspect-result").is_null());
  });
}

TEST(PreviewView, SnapshotWalksTheBodyTenLevelsDeep) {
  with_preview([](Preview& p) {
    p.open("/snap");
    ASSERT_TRUE(p.run_tool(preview::snapshot_script()).ok());
    Json body = p.wait_event("preview://snapshot-result");
    EXPECT_EQ(body["tag"], "body");
    EXPECT_TRUE(body["role"].is_null());
    EXPECT_TRUE(body["text"].is_null());
    // Only main and #deep remain; the blank text and both scripts are left out.
    ASSERT_EQ(body["children"].size(), 2u);
    Json main = body["children"][0];
    std::string keys;
    for (const auto& [k, v] : main.items()) keys += k + ",";
    // The first four fields are present on every node checked here, with null where empty; id and
    // ariaLabel follow because this element has them.
    EXPECT_EQ(keys, "tag,role,text,children,id,ariaLabel,");
    EXPECT_EQ(main["role"], "main");
    EXPECT_EQ(main["ariaLabel"], "Main area");
    auto kids = main["children"];
    // The list, button, input, link, image and trailing text make six; style and noscript are
    // skipped.
    ASSERT_EQ(kids.size(), 6u) << main.dump();
    EXPECT_EQ(kids[0]["tag"], "ul");
    // A list item's value property is the number 0 when no attribute is given, and it is sent as
    // text. The button's empty value is omitted instead.
    EXPECT_EQ(kids[0]["children"][0]["value"], "0");
    EXPECT_TRUE(kids[0]["children"][0]["text"].is_null());
    // Text beside or inside kept nodes becomes a #text child, so the element's own text is null.
    EXPECT_EQ(kids[0]["children"][0]["children"][0]["text"], "one");
    EXPECT_EQ(kids[0]["children"][1]["value"], "7");
    EXPECT_EQ(kids[1]["tag"], "button");
    EXPECT_FALSE(kids[1].contains("value"));
    // The markup sets no type; "submit" is the default that the DOM property reports.
    EXPECT_EQ(kids[1]["type"], "submit");
    EXPECT_EQ(kids[1]["children"][0]["text"], "go");
    EXPECT_EQ(kids[2]["type"], "text");
    EXPECT_EQ(kids[2]["name"], "q");
    EXPECT_EQ(kids[2]["value"], "v");
    // The link and image addresses come back resolved against the page, not as written in the
    // markup.
    EXPECT_EQ(kids[3]["href"], p.site.url("/x"));
    EXPECT_EQ(kids[4]["src"], p.site.url("/i.png"));
    EXPECT_TRUE(kids[4]["text"].is_null());
    EXPECT_EQ(kids[5].dump(), R"({"tag":"#text","role":null,"text":"text here","children":[]})");

    // body(0) > div#deep(1) > div ... : the element at depth 10 is a leaf holding its text.
    Json node = body["children"][1];
    EXPECT_EQ(node["id"], "deep");
    // Starting from #deep at depth 1, nine steps down reach depth 10, which is one of the inner
    // divs.
    for (int depth = 1; depth < 10; ++depth) {
      ASSERT_EQ(node["children"].size(), 1u) << depth;
      node = node["children"][0];
    }
    EXPECT_TRUE(node["children"].empty());
    EXPECT_EQ(node["text"], "bottom");

    p.sink->clear();
    // The sink was cleared first, so open() waits for this page's own "ready" and the snapshot
    // cannot run on the old document.
    p.open("/empty");
    ASSERT_TRUE(p.run_tool(preview::snapshot_script()).ok());
    Json empty = p.wait_event("preview://snapshot-result");
    EXPECT_TRUE(empty["children"].empty());
    // With no child kept, the text falls back to the body's trimmed text content, which here is
    // the skipped script's source.
    EXPECT_EQ(empty["text"], "console.info('ready', location.pathname)");
  });
}

TEST(PreviewView, ColorSchemeAndScreenshot) {
  with_preview([](Preview& p) {
    p.open("/form");
    ASSERT_TRUE(p.run_tool(preview::color_scheme_script("dark")).ok());
    // The tools' globals are hidden from the page but the document is shared, so the page can read
    // back what the tool script changed.
    EXPECT_EQ(p.read("document.querySelector('meta[name=\"color-scheme\"]').content"), "dark");
    ASSERT_TRUE(p.run_tool(preview::color_scheme_script("light")).ok());
    // One meta element after two calls shows that the second updated the first's element instead
    // of adding another.
    EXPECT_EQ(p.read("[document.querySelectorAll('meta[name=\"color-scheme\"]').length, "
                     "document.querySelector('meta[name=\"color-scheme\"]').content, "
                     "document.documentElement.style.colorScheme, "
                     "document.querySelector('meta[name=\"color-scheme\"]').parentNode.tagName]"),
              Json::parse(R"([1,"light","light","HEAD"])"));

    ASSERT_TRUE(p.host.on_main([&] { return preview::screenshot(*p.state); }).ok());
    Json shot = p.wait_event("preview://screenshot-result", 20s);
    ASSERT_TRUE(shot.is_string());
    EXPECT_TRUE(preview::is_png_data_url(shot.get<std::string>())) << shot.get<std::string>().substr(0, 60);
    EXPECT_EQ(p.sink->named("preview://screenshot-result").size(), 1u);
  });
}

TEST(PreviewView, ScreenshotTheEngineWouldNotExportIsCapturedNatively) {
  with_preview([](Preview& p) {
    p.open("/form");
    // What the screenshot script sends when the canvas cannot be exported.
    ASSERT_TRUE(p.run_tool("window.__talvu_send({ type: 'screenshot-result', data: null, tainted: true });").ok());
    Json shot = p.wait_event("preview://screenshot-result", 20s);
    ASSERT_TRUE(shot.is_string());
    EXPECT_TRUE(preview::is_png_data_url(shot.get<std::string>()));
    // Anything but a PNG data URL reaches the page as null.
    p.sink->clear();
    ASSERT_TRUE(p.run_tool("window.__talvu_send({ type: 'screenshot-result', data: 'data:text/html;base64,PGI+' });").ok());
    EXPECT_TRUE(p.wait_event("preview://screenshot-result").is_null());
  });
}

TEST(PreviewView, SecondAgentInTheSameDocumentInstallsNothing) {
  with_preview([](Preview& p) {
    p.open("/net");
    // The bridge's port and token are copied out while the state is locked; the lock ends with the
    // lambda, before the agent script is run.
    auto [port, token] = p.host.on_main([&] {
      auto g = p.state->lock();
      return std::pair{(*g)->bridge->port(), (*g)->bridge->token()};
    });
    // The real port and token are used, so a second agent would be able to connect if it did
    // install itself.
    ASSERT_TRUE(p.run(preview::agent_script(port, token)).ok());
    ASSERT_TRUE(p.run("console.log('once');").ok());
    // This read is logged after "once", so a duplicate record would have arrived by the time it
    // returns.
    p.read("1");
    EXPECT_EQ(p.count_console("once"), 1u);
  });
}

TEST(PreviewView, LifeCycle) {
  with_preview([](Preview& p) {
    // Without a view every command but navigate does nothing.
    auto all_null = [&] {
      // The check is used before the first view exists and again after destroy, so both states
      // must answer alike: success with null.
      return p.host.on_main([&] {
        bool ok = true;
        for (Reply r : {preview::reload(*p.state), preview::resize(*p.state, kBounds), preview::destroy(*p.state),
                        preview::evaluate(*p.state, "console.log('x')"), preview::screenshot(*p.state)})
          if (!r.ok() || !r.value().is_null()) {
            ADD_FAILURE() << (r.ok() ? r.value().dump() : r.error());
            ok = false;
          }
        return ok;
      });
    };
    EXPECT_TRUE(all_null());

    Reply relative = p.navigate("/just/a/path");
    ASSERT_FALSE(relative.ok());
    EXPECT_EQ(relative.error(), "relative URL without a base");
    Reply own = p.navigate("talvuapp://localhost/index.html");
    EXPECT_FALSE(own.ok());
    // Refused addresses must be turned down before anything is created, so neither a view nor a
    // bridge is left behind.
    EXPECT_TRUE(p.host.on_main([&] {
      auto g = p.state->lock();
      return !(*g)->view && !(*g)->bridge;
    }));

    p.open("/net");
    auto margins = [&] {
      return p.host.on_main([&] {
        auto g = p.state->lock();
        // The position and size are read from the GTK widget itself, where start and top margins
        // hold the position, not from values the state might remember.
        GtkWidget* w = GTK_WIDGET(std::dynamic_pointer_cast<talvu::webview::ChildView>((*g)->view)->raw());
        int width = 0, height = 0;
        gtk_widget_get_size_request(w, &width, &height);
        return std::vector<int>{gtk_widget_get_margin_start(w), gtk_widget_get_margin_top(w), width, height,
                                gtk_widget_get_visible(w) ? 1 : 0};
      });
    };
    EXPECT_EQ(margins(), (std::vector<int>{0, 40, 800, 600, 1}));
    // A second navigation loads the page where the view already is.
    ASSERT_TRUE(p.navigate(p.site.url("/next"), {5, 5, 100, 100}).ok());
    EXPECT_EQ(p.wait_console("ready", 2)["args"][1], "/next");
    // The bounds passed with the second navigation, 5, 5, 100, 100, are ignored while a view
    // exists; moving it takes resize().
    EXPECT_EQ(margins(), (std::vector<int>{0, 40, 800, 600, 1}));

    EXPECT_TRUE(p.host.on_main([&] { return preview::resize(*p.state, {-9999, -9999, 0, 0}); }).ok());
    // Empty bounds far off-screen hide the widget; the next resize must show it again.
    EXPECT_EQ(margins()[4], 0);
    EXPECT_TRUE(p.host.on_main([&] { return preview::resize(*p.state, {10.4, 20.6, 300, 200}); }).ok());
    // Fractions are rounded to the nearest pixel: 10.4 becomes 10 and 20.6 becomes 21.
    EXPECT_EQ(margins(), (std::vector<int>{10, 21, 300, 200, 1}));

    ASSERT_TRUE(p.host.on_main([&] { return preview::reload(*p.state); }).ok());
    // /net gave the first "ready", /next the second, and the reload gives the third.
    EXPECT_EQ(p.wait_console("ready", 3)["args"][1], "/next");
    // A script that throws is still answered with null.
    Reply thrown = p.run("throw new Error('inside')");
    ASSERT_TRUE(thrown.ok());
    EXPECT_TRUE(thrown.value().is_null());

    // The port must be read before destroy, since the bridge is gone afterwards.
    std::uint16_t port = p.host.on_main([&] { return (*p.state->lock())->bridge->port(); });
    // The clock runs inside the main-thread call, so time spent waiting for that thread is not
    // counted. Destroying must not hold up the interface, hence the limit.
    auto [reply, took] = p.host.on_main([&] {
      auto t0 = std::chrono::steady_clock::now();
      Reply r = preview::destroy(*p.state);
      return std::pair{r, std::chrono::steady_clock::now() - t0};
    });
    EXPECT_TRUE(reply.ok());
    EXPECT_LT(took, 150ms);
    boost::asio::io_context ioc;
    boost::asio::ip::tcp::socket probe(ioc);
    boost::system::error_code ec;
    // With the error code overload a refused connection, the expected outcome, is reported in ec
    // and does not throw.
    probe.connect({boost::asio::ip::address_v4::loopback(), port}, ec);
    // A connection from the very port to itself is the kernel's doing, not a listener.
    EXPECT_TRUE(ec || probe.local_endpoint().port() == port) << "the bridge still listens";
    // This includes a second destroy, which must be as harmless as one before any view existed.
    EXPECT_TRUE(all_null());
  });
}

}  // namespace
