// The extra certificate that this build trusts for HTTPS besides the system's: a self-signed
// server's own certificate, or a CA that a server's chain leads to.
#pragma once

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <set>
#include <string>
#include <vector>

#include "gobject_ptr.h"
#include "webshell/expected.h"

namespace webshell::detail {

class TlsTrust {
 public:
  // Reads every certificate of the PEM file; the reason as the error when none can be read.
  Status load(const std::string& path);
  bool empty() const { return anchors_.empty(); }

  // The web engine reports a bad certificate only for top-frame loads, so certificates that
  // name concrete hosts are allowed for those hosts up front; sub-frames and fetches to them
  // then work too.
  void allow_named_hosts(WebKitWebContext* context) const;

  // Whether the presented certificate is one of ours, or chains to one of ours and is valid
  // for the host.
  bool trusts(GTlsCertificate* presented, const std::string& host, int port) const;

  // Records a host allowed after a failed load; false when it was allowed before (the load
  // failed again, so retrying would loop).
  bool note_allowed(const std::string& host) { return retried_.insert(host).second; }

 private:
  std::vector<GObjectPtr<GTlsCertificate>> anchors_;
  std::set<std::string> retried_;
};

}  // namespace webshell::detail
