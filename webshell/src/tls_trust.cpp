#include "tls_trust.h"

namespace webshell::detail {

Status TlsTrust::load(const std::string& path) {
  GError* raw_error = nullptr;
  GListPtr certs(g_tls_certificate_list_new_from_file(path.c_str(), &raw_error));
  if (GErrorPtr err{raw_error}) {
    return Error{"cannot read the extra certificate file " + path + ": " + err->message};
  }
  // The list holds one reference of each certificate, which the anchors take over.
  for (GList* l = certs.get(); l; l = l->next) anchors_.push_back(adopt(G_TLS_CERTIFICATE(l->data)));
  if (anchors_.empty()) return Error{"no certificate in the extra certificate file " + path};
  return Status::success();
}

void TlsTrust::allow_named_hosts(WebKitWebContext* context) const {
  for (const auto& cert : anchors_) {
    GPtrArray* raw_dns = nullptr;
    GPtrArray* raw_ips = nullptr;
    g_object_get(cert.get(), "dns-names", &raw_dns, "ip-addresses", &raw_ips, nullptr);
    const GPtrArrayPtr dns(raw_dns), ips(raw_ips);
    if (dns) {
      for (guint i = 0; i < dns->len; ++i) {
        gsize n = 0;
        auto* data = static_cast<const char*>(g_bytes_get_data(static_cast<GBytes*>(dns->pdata[i]), &n));
        std::string name(data ? data : "", n);
        if (!name.empty() && name.find('*') == std::string::npos)
          webkit_web_context_allow_tls_certificate_for_host(context, cert.get(), name.c_str());
      }
    }
    if (ips) {
      for (guint i = 0; i < ips->len; ++i) {
        GCharPtr text(g_inet_address_to_string(G_INET_ADDRESS(ips->pdata[i])));
        webkit_web_context_allow_tls_certificate_for_host(context, cert.get(), text.get());
      }
    }
  }
}

bool TlsTrust::trusts(GTlsCertificate* presented, const std::string& host, int port) const {
  if (!presented) return false;
  for (const auto& anchor : anchors_)
    if (g_tls_certificate_is_same(presented, anchor.get())) return true;
  GObjectPtr<GSocketConnectable> identity(
      g_network_address_new(host.c_str(), static_cast<guint16>(port > 0 ? port : 443)));
  for (const auto& anchor : anchors_)
    if (g_tls_certificate_verify(presented, identity.get(), anchor.get()) == 0) return true;
  return false;
}

}  // namespace webshell::detail
