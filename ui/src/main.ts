// Start of the application script. The views come later; until then the page keeps its splash.
import { announceReady, inApp } from "./bridge/bridge";
import { platformName } from "./platform";
import "./styles.css";

document.documentElement.setAttribute("data-platform", platformName(navigator.userAgent));

// Views subscribe to their events first; then the page tells the shell it may deliver them.
if (inApp()) announceReady();
