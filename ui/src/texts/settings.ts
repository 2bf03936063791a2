// Texts of the settings view: its frame and the appearance, notifications, shortcuts and about
// sections, and the new-mail check block of the accounts section.
export const sectionLabels = {
  appearance: "Apparence",
  accounts: "Comptes",
  rules: "Règles",
  notifications: "Notifications",
  shortcuts: "Raccourcis clavier",
  about: "À propos",
} as const;

export const settingsTexts = {
  title: "Réglages",
  navLabel: "Sections des réglages",
  contentLabel: "Réglages : {section}",
} as const;

export const appearanceTexts = {
  theme: "Thème",
  customNote:
    "Les variantes claire et sombre sont ajustées automatiquement pour rester lisibles. Choisissez une couleur prédéfinie ci-dessus pour revenir aux thèmes d’origine.",
  mode: "Mode",
  modeFixed: "Toujours en mode {scheme}, quel que soit le réglage du système.",
  modeDark: "sombre",
  modeLight: "clair",
  modeSelect: "Mode de couleur",
  typography: "Typographie",
  typographySample: "Réunion de jeudi : l’ordre du jour est prêt.",
  typographySampleGlyphs: "Aa",
  display: "Affichage",
  displaySize: "Taille de l’affichage",
  displayLevel: "Niveau {level}. Texte, commandes et espacements, dans toutes les fenêtres de Mervok.",
  smaller: "Réduire l’affichage",
  normal: "Normal",
  normalTitle: "Revenir à l’affichage normal",
  larger: "Agrandir l’affichage",
  preview: "Aperçu des messages",
  previewDetail: "Lignes de texte affichées sous l’objet.",
  previewOne: "1 ligne",
  previewTwo: "2 lignes",
  threading: "Regrouper par conversation",
  threadingDetail:
    "Les messages d’un même échange, réponses envoyées comprises, forment une seule ligne dépliable. Désactivé : un message par ligne.",
  sounds: "Sons de l’application",
  // Only sending and saving a draft play a sound; the mail view plays none.
  soundsDetail: "Envoi et brouillon enregistré.",
} as const;

export const accentTexts = {
  previewTitle: "Aperçu des variantes",
  light: "Clair",
  dark: "Sombre",
  red: "Rouge",
  green: "Vert",
  blue: "Bleu",
  channelRange: "{channel} (0 à 255)",
  code: "Code",
  codeLabel: "Code hexadécimal",
  systemPicker: "Sélecteur du système…",
  swatch: "Couleur d’accent",
} as const;

export const mailWatchTexts = {
  title: "Relève des nouveaux messages",
  frequency: "Fréquence",
  frequencyDetail:
    "Automatique : instantanée avec IMAP IDLE si le serveur le propose, sinon toutes les 5 minutes. Uniquement lorsque Mervok est ouvert.",
  select: "Relève",
  modes: { auto: "Automatique", every5: "5 min", every15: "15 min", manual: "Manuelle" },
  waiting: "En attente",
  idle: "Instantanée (IMAP IDLE)",
  poll: "Vérification toutes les {n} min",
  pollNoIdle: " (IDLE non proposé par le serveur)",
  manual: "Manuelle",
  connecting: "Connexion…",
  error: "Reconnexion en attente",
  errorDetail: " : {error}",
} as const;

export const notificationTexts = {
  mail: "Nouveaux messages",
  reminders: "Rappels d’agenda",
  remindersDetail: "Selon les alarmes définies dans chaque rendez-vous.",
  backgroundDetail: "Mervok continue de vérifier le courrier quand la fenêtre est fermée.",
  note: "Maquette : ces réglages sont mémorisés mais ne déclenchent encore aucune notification.",
} as const;

export const shortcutsTexts = {
  action: "Action",
  keys: "Touches",
  rows: [
    ["Nouveau message", "⌘N"],
    ["Tableau de bord", "⌘0"],
    ["Messages · Agenda · Contacts · Réglages", "⌘1 à ⌘4"],
    ["Tâches", "⌘5"],
    ["Rechercher dans les messages", "⌘F"],
    ["Message suivant / précédent", "↓ ↑"],
    ["Répondre", "R"],
    ["Archiver", "E"],
    ["Mettre à la corbeille (avec confirmation)", "⌫"],
    ["Lu / non lu", "U"],
    ["Favori", "S"],
    ["Sélection multiple", "⌘ clic · ⇧ clic"],
    ["Tout sélectionner dans la liste", "⌘A"],
    ["Annuler la sélection", "Échap"],
    ["Agenda : période précédente / suivante", "← →"],
    ["Agenda : aujourd’hui", "T"],
    ["Agenda : semaine / mois", "W · M"],
    ["Tâches : cocher / décocher", "Espace"],
    ["Tâches : modifier", "↩"],
    ["Tâches : enregistrer", "⌘↩"],
    ["Tâches : supprimer (avec confirmation)", "⌫"],
    ["Rédaction : envoyer", "⌘↩"],
    ["Rédaction : enregistrer le brouillon", "⌘S"],
    ["Rédaction : fermer", "⌘W"],
  ] as ReadonlyArray<readonly [string, string]>,
} as const;

export const aboutTexts = {
  version: "Prototype d’interface · version {version}",
  engine: "Moteur",
  engineAsking: "…",
  engineUnavailable: "indisponible",
  browserOnly: "interface seule (navigateur)",
  privacy: "Confidentialité",
  privacyText: "Aucune mesure d’audience, aucune publicité, aucun serveur intermédiaire.",
} as const;
