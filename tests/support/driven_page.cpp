#include "driven_page.h"

namespace velto::test {

using nlohmann::json;

std::string driven_page(const DrivenPageOptions& o) {
  std::string page = "<!doctype html>\n<meta charset=\"utf-8\"><title>" + o.title + "</title>\n";
  if (!o.head.empty()) page += o.head + "\n";
  page += "<body>\n<script>\n(function () {\n  var ch = " + o.channel + ";\n";
  page += R"JS(  function sleep(ms) { return new Promise(function (r) { setTimeout(r, ms); }); }
  function report(data) {
    data.ch = ch;
    var body = JSON.stringify(data);
)JS";
  if (o.beacon) {
    page += R"JS(    if (navigator.sendBeacon(new URL('/__report', location.href).href,
                             new Blob([body], {type: 'application/json'}))) {
      return Promise.resolve();
    }
)JS";
  }
  page +=
      R"JS(    return fetch('/__report', {method: 'POST', headers: {'content-type': 'application/json'},
                               body: body}).catch(function () {});
  }
  async function run(step) {
    if (step.eval !== undefined) return await (0, eval)(step.eval);
    return await window.__WEBSHELL__.core.invoke(step.cmd, step.args);
  }
  async function loop() {
    for (var n = 0;;) {
      var r = null;
      try { r = await fetch('/__step?ch=' + ch + '&n=' + n, {cache: 'no-store'}); } catch (e) {}
)JS";
  page += "      if (!r || r.status !== 200) { await sleep(" + std::to_string(o.poll_ms) +
          "); continue; }\n";
  page += R"JS(      var step = await r.json();
      var out = {kind: 'step', n: n};
      try {
        var v = await run(step);
        out.ok = true;
        out.value = v === undefined ? null : v;
      } catch (e) {
        out.ok = false;
        out.error = typeof e === 'string' ? e : String(e && e.message || e);
      }
      await report(out);
      n++;
    }
  }
)JS";
  if (!o.script.empty()) page += o.script + "\n";
  page += "  report({kind: 'loaded', href: location.href" +
          (o.loaded_fields.empty() ? std::string() : ", " + o.loaded_fields) + "}).then(loop);\n";
  page += "})();\n</script>\n";
  return page;
}

int PageDriver::serve(const std::string& ch, const json& step) {
  const int n = next_step_[ch]++;
  server_.route("GET", "/__step?ch=" + ch + "&n=" + std::to_string(n), Response::json(step));
  return n;
}

std::optional<Report> PageDriver::wait_step(const std::string& ch, int n,
                                            std::chrono::milliseconds timeout) {
  return server_.wait_for_report(
      [&](const Report& rep) {
        return rep.data.value("kind", "") == "step" && rep.data.value("ch", "") == ch &&
               rep.data.value("n", -1) == n;
      },
      timeout);
}

std::optional<Report> PageDriver::run(const std::string& ch, const json& step,
                                      std::chrono::milliseconds timeout) {
  const int n = serve(ch, step);
  return wait_step(ch, n, timeout);
}

json PageDriver::step(const std::string& ch, const json& step, std::chrono::milliseconds timeout) {
  auto r = run(ch, step, timeout);
  if (!r) return json{{"timeout", true}};
  return r->data;
}

json PageDriver::invoke(const std::string& ch, const std::string& cmd, const json& args,
                        std::chrono::milliseconds timeout) {
  return step(ch, {{"cmd", cmd}, {"args", args}}, timeout);
}

json PageDriver::eval(const std::string& ch, const std::string& script,
                      std::chrono::milliseconds timeout) {
  return step(ch, {{"eval", script}}, timeout);
}

bool PageDriver::wait_loaded(const std::string& ch, std::chrono::milliseconds timeout) {
  return server_
      .wait_for_report(
          [&](const Report& r) {
            return r.data.value("kind", "") == "loaded" && r.data.value("ch", "") == ch;
          },
          timeout)
      .has_value();
}

}  // namespace velto::test
