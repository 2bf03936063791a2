// The app scheme: serves the embedded front end to the web views. Bodies are always sent
// decompressed (WebKit does not decode a Content-Encoding on scheme responses), and every
// response names its type in the headers, or scripts and styles are refused under nosniff.

#include <libsoup/soup.h>

#include "shell/gobject_ptr.hpp"
#include "shell/shell_state.hpp"

namespace mervok::shell {
namespace {

void respond(WebKitURISchemeRequest* request, int status, const char* reason, std::string_view mime, std::string body,
             const std::string& policy) {
  gsize size = body.size();
  GBytes* bytes = g_bytes_new(body.data(), size);
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  std::string type(mime);
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), reason);
  webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  const std::string& policy = shell->context->security_policy;
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  std::string_view path = asset_request_path(raw_path ? raw_path : "/");
  const Asset* asset = shell->context->assets ? asset_find(*shell->context->assets, path) : nullptr;
  if (!asset) {
    respond(request, 404, "Not Found", "text/plain; charset=utf-8", "", policy);
    return;
  }
  auto body = asset_body(*asset);
  if (!body) {
    g_printerr("mervok: embedded asset %.*s is damaged\n", static_cast<int>(asset->path.size()), asset->path.data());
    respond(request, 500, "Internal Server Error", "text/plain; charset=utf-8", "", policy);
    return;
  }
  respond(request, 200, "OK", asset->mime_type, std::move(*body), policy);
}

}  // namespace

bool uri_is_app(std::string_view uri) {
  // The origin followed by a path, a query or nothing ("app://localhost.evil" is another host).
  if (!uri.starts_with(kAppOrigin)) return false;
  std::string_view rest = uri.substr(kAppOrigin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

void asset_scheme_register(Shell& shell) {
  std::string scheme(kAppScheme);
  webkit_web_context_register_uri_scheme(shell.web_context, scheme.c_str(), on_request, &shell, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(shell.web_context);
  // A secure context (random UUIDs, clipboard), and module scripts load as on an https origin.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace mervok::shell
