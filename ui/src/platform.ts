// Wording that depends on the desktop the program runs on, chosen once.
import { bridge } from "./bridge/bridge";

export type PlatformName = "windows" | "macos" | "other";

// The root element's data-platform, read by the style sheet.
export function platformName(userAgent: string): PlatformName {
  if (userAgent.includes("Windows")) return "windows";
  if (userAgent.includes("Mac")) return "macos";
  return "other";
}

export interface PlatformTexts {
  appName: string;
  credentialStore: string;
  ofCredentialStore: string;
  inCredentialStore: string;
  inSystemCredentialStore: string;
  credentialStoreTool: string;
  revealedInFileManager: string;
  colorSchemeNote: string;
  mailNotificationDetail: string;
  stayInBackgroundTitle: string;
}

const MACOS: PlatformTexts = {
  appName: "Mervok pour Mac",
  credentialStore: "Trousseau",
  ofCredentialStore: "du Trousseau",
  inCredentialStore: "dans le Trousseau",
  inSystemCredentialStore: "dans le Trousseau de macOS",
  credentialStoreTool: "dans Trousseaux d’accès",
  revealedInFileManager: "affiché dans le Finder",
  colorSchemeNote: "Automatique : suit le réglage de macOS (Réglages Système › Apparence).",
  mailNotificationDetail: "Notification de macOS à la réception, Mervok ouvert ou dans la barre des menus.",
  stayInBackgroundTitle: "Rester dans la barre des menus",
};

const WINDOWS: PlatformTexts = {
  appName: "Mervok pour Windows",
  credentialStore: "Gestionnaire d’identification",
  ofCredentialStore: "du Gestionnaire d’identification",
  inCredentialStore: "dans le Gestionnaire d’identification",
  inSystemCredentialStore: "dans le Gestionnaire d’identification de Windows",
  credentialStoreTool: "dans le Gestionnaire d’identification de Windows (Informations d’identification Windows)",
  revealedInFileManager: "affiché dans l’Explorateur de fichiers",
  colorSchemeNote: "Automatique : suit le réglage de Windows (Paramètres › Personnalisation › Couleurs).",
  mailNotificationDetail: "Notification de Windows à la réception, Mervok ouvert ou dans la zone de notification.",
  stayInBackgroundTitle: "Rester dans la zone de notification",
};

// The desktop's own names: the Secret Service keyring and the file manager.
const LINUX: PlatformTexts = {
  appName: "Mervok pour Linux",
  credentialStore: "Trousseau de clés",
  ofCredentialStore: "du trousseau de clés",
  inCredentialStore: "dans le trousseau de clés",
  inSystemCredentialStore: "dans le trousseau de clés du bureau",
  credentialStoreTool: "dans Mots de passe et clés",
  revealedInFileManager: "affiché dans le gestionnaire de fichiers",
  colorSchemeNote: "Automatique : suit le réglage du bureau (mode clair ou sombre).",
  mailNotificationDetail: "Notification du bureau à la réception, Mervok ouvert.",
  stayInBackgroundTitle: "Rester en arrière-plan",
};

export function isLinux(userAgent: string): boolean {
  return bridge()?.platform === "linux" || (!userAgent.includes("Android") && userAgent.includes("Linux"));
}

export function textsFor(userAgent: string): PlatformTexts {
  if (platformName(userAgent) === "windows") return WINDOWS;
  if (isLinux(userAgent)) return LINUX;
  return MACOS;
}

// Shortcuts are written with the Mac symbols; desktops with a Ctrl key read them spelt out.
export function shortcutLabelFor(text: string, userAgent: string): string {
  if (platformName(userAgent) !== "windows" && !isLinux(userAgent)) return text;
  return text
    .replaceAll("⌘ ", "Ctrl + ")
    .replaceAll("⇧ ", "Maj + ")
    .replaceAll("⌘", "Ctrl+")
    .replaceAll("⇧", "Maj+")
    .replaceAll("↩", "Entrée")
    .replaceAll("⌫", "Suppr");
}

const userAgent = typeof navigator === "undefined" ? "" : navigator.userAgent;

export const platformTexts: PlatformTexts = textsFor(userAgent);

export function shortcutLabel(text: string): string {
  return shortcutLabelFor(text, userAgent);
}
