// Light or dark: the front end's choice, else the desktop's setting (the Settings portal's
// org.freedesktop.appearance color-scheme), else the GTK theme's name.

#include "shell/gobject_ptr.hpp"
#include "shell/shell_state.hpp"

namespace mervok::shell {
namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr int kPortalTimeoutMs = 2000;

// color-scheme: 0 no preference, 1 prefer dark, 2 prefer light.
void take_scheme(Shell& shell, GVariant* value) {
  // A `Read` reply can carry the value in nested variants, so layers are peeled until a plain
  // value remains: for `(<<uint32 1>>)`, `g_variant_get` takes off the outer one and this loop the
  // second. `value` is owned here, so each wrapper is released once its content has been fetched,
  // and the last one below.
  while (value && g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(value);
    g_variant_unref(value);
    value = inner;
  }
  // A value of another type leaves the known preference as it was. A number other than 1 or 2
  // clears it instead, which hands the choice back to the theme's name.
  if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) {
    guint32 scheme = g_variant_get_uint32(value);
    if (scheme == 1)
      shell.desktop_prefers_dark = true;
    else if (scheme == 2)
      shell.desktop_prefers_dark = false;
    else
      shell.desktop_prefers_dark.reset();
    colour_scheme_apply(shell);
  }
  if (value) g_variant_unref(value);
}

void on_read(GObject* source, GAsyncResult* result, gpointer) {
  // A failed or timed-out call gives a null reply, and the preference is then left untouched. The
  // shell is looked up here, not passed as user data, because the answer arrives later, when there
  // may be none.
  GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr));
  Shell* shell = shell_current();
  if (!reply || !shell) return;
  GVariant* value = nullptr;
  g_variant_get(reply.get(), "(v)", &value);
  take_scheme(*shell, value);
}

void on_changed(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* params, gpointer) {
  Shell* shell = shell_current();
  if (!shell) return;
  const char* ns = nullptr;
  const char* key = nullptr;
  GVariant* value = nullptr;
  // `&s` borrows the two strings from `params`, while `v` hands over a new reference. That
  // reference has to end on both paths: `take_scheme` consumes it, and the other branch releases
  // it.
  g_variant_get(params, "(&s&sv)", &ns, &key, &value);
  if (g_strcmp0(ns, "org.freedesktop.appearance") == 0 && g_strcmp0(key, "color-scheme") == 0)
    take_scheme(*shell, value);
  else if (value)
    g_variant_unref(value);
}

// Fallback used when the desktop states no preference: a theme name such as "Adwaita-dark" counts
// as dark, and a missing name or missing settings as light.
bool theme_is_dark() {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return false;
  char* raw = nullptr;
  g_object_get(settings, "gtk-theme-name", &raw, nullptr);
  GCharPtr name(raw);
  return name && g_str_has_suffix(name.get(), "-dark");
}

}  // namespace

// Called again whenever the desktop's preference is read or changes. An explicit dark or light
// choice ignores that preference, which stays stored for a later return to `system`.
void colour_scheme_apply(Shell& shell) {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return;
  bool dark = false;
  switch (shell.scheme) {
    case ColourScheme::dark:
      dark = true;
      break;
    case ColourScheme::light:
      dark = false;
      break;
    case ColourScheme::system:
      dark = shell.desktop_prefers_dark.value_or(theme_is_dark());
      break;
  }
  gboolean current = FALSE;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &current, nullptr);
  // The property is written only when it differs, so repeated calls cause no needless change
  // notification.
  if (static_cast<bool>(current) != dark) g_object_set(settings, "gtk-application-prefer-dark-theme", dark, nullptr);
}

void desktop_scheme_watch(Shell& shell) {
  GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!bus) return;
  // Subscribing comes before the first read, so a change made while that read is under way is
  // still reported.
  g_dbus_connection_signal_subscribe(bus.get(), kPortalName, kSettingsInterface, "SettingChanged", kPortalPath, nullptr,
                                     G_DBUS_SIGNAL_FLAGS_NONE, on_changed, nullptr, nullptr);
  g_dbus_connection_call(bus.get(), kPortalName, kPortalPath, kSettingsInterface, "Read",
                         g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"), G_VARIANT_TYPE("(v)"),
                         G_DBUS_CALL_FLAGS_NONE, kPortalTimeoutMs, nullptr, on_read, nullptr);
  (void)shell;
}

}  // namespace mervok::shell
