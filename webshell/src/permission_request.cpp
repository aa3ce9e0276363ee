// Permission requests of pages, as the application's handler sees them.
#include "shell_internal.h"
#include "ui_loop.h"

namespace webshell {

struct PermissionRequest::Impl {
  detail::GObjectPtr<WebKitPermissionRequest> request;  // none once answered
  PermissionKind kind = PermissionKind::other;
  std::string page;

  void answer(bool allow) {
    if (!request) return;
    WebKitPermissionRequest* r = request.release();
    auto give = [r, allow] {
      const detail::GObjectPtr<WebKitPermissionRequest> owned(r);
      if (allow) webkit_permission_request_allow(r);
      else webkit_permission_request_deny(r);
    };
    if (detail::on_ui_thread()) give();
    else (void)detail::post_to_ui(give);
  }
  ~Impl() { answer(false); }
};

PermissionRequest::PermissionRequest(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PermissionRequest::PermissionRequest(PermissionRequest&&) noexcept = default;
PermissionRequest& PermissionRequest::operator=(PermissionRequest&&) noexcept = default;
PermissionRequest::~PermissionRequest() = default;

PermissionKind PermissionRequest::kind() const { return impl_ ? impl_->kind : PermissionKind::other; }

const std::string& PermissionRequest::page() const {
  static const std::string none;
  return impl_ ? impl_->page : none;
}

void PermissionRequest::allow() {
  if (impl_) impl_->answer(true);
}

void PermissionRequest::deny() {
  if (impl_) impl_->answer(false);
}

namespace detail {

PermissionRequest make_permission_request(WebKitPermissionRequest* request, std::string page) {
  auto impl = std::make_unique<PermissionRequest::Impl>();
  const GType type = G_OBJECT_TYPE(request);
  if (g_type_is_a(type, WEBKIT_TYPE_GEOLOCATION_PERMISSION_REQUEST))
    impl->kind = PermissionKind::geolocation;
  else if (g_type_is_a(type, WEBKIT_TYPE_USER_MEDIA_PERMISSION_REQUEST))
    impl->kind = PermissionKind::user_media;
  impl->request = retain(request);
  impl->page = std::move(page);
  return PermissionRequest(std::move(impl));
}

}  // namespace detail
}  // namespace webshell
