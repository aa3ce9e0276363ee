#include "tls_trust.h"

namespace webshell::detail {

Status TlsTrust::load(const std::string& path) {
  GError* err = nullptr;
  GList* certs = g_tls_certificate_list_new_from_file(path.c_str(), &err);
  if (err) {
    Error error{"cannot read the extra certificate file " + path + ": " + err->message};
    g_error_free(err);
    return error;
  }
  for (GList* l = certs; l; l = l->next) anchors_.push_back(adopt(G_TLS_CERTIFICATE(l->data)));
  g_list_free(certs);
  if (anchors_.empty()) return Error{"no certificate in the extra certificate file " + path};
  return Status::success();
}

void TlsTrust::allow_named_hosts(WebKitWebContext* context) const {
  for (const auto& cert : anchors_) {
    GPtrArray* dns = nullptr;
    GPtrArray* ips = nullptr;
    g_object_get(cert.get(), "dns-names", &dns, "ip-addresses", &ips, nullptr);
    if (dns) {
      for (guint i = 0; i < dns->len; ++i) {
        gsize n = 0;
        auto* data = static_cast<const char*>(g_bytes_get_data(static_cast<GBytes*>(dns->pdata[i]), &n));
        std::string name(data ? data : "", n);
        if (!name.empty() && name.find('*') == std::string::npos)
          webkit_web_context_allow_tls_certificate_for_host(context, cert.get(), name.c_str());
      }
      g_ptr_array_unref(dns);
    }
    if (ips) {
      for (guint i = 0; i < ips->len; ++i) {
        GCharPtr text(g_inet_address_to_string(G_INET_ADDRESS(ips->pdata[i])));
        webkit_web_context_allow_tls_certificate_for_host(context, cert.get(), text.get());
      }
      g_ptr_array_unref(ips);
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
