// Runs before anything is drawn: the stored theme colours the splash, and a composer window
// never shows it.
(function () {
  var root = document.documentElement;
  try {
    var stored = window.localStorage.getItem("mervok.desktop.appearance");
    var appearance = stored ? JSON.parse(stored) : {};
    if (appearance && typeof appearance.theme === "string") root.setAttribute("data-theme", appearance.theme);
  } catch {
    // An unreadable value keeps the default theme.
  }
  if (new URLSearchParams(window.location.search).get("window") === "compose") root.setAttribute("data-no-splash", "");
})();
