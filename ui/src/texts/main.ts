// Texts of the main window: the rail, the account notices, the guard and the rules indicator.
export const viewLabels = {
  dashboard: "Tableau de bord",
  messages: "Messages",
  agenda: "Agenda",
  tasks: "Tâches",
  contacts: "Contacts",
  settings: "Réglages",
} as const;

export const mainTexts = {
  productName: "Mervok",
  railLabel: "Navigation principale",
  compose: "Nouveau message",
  composeTitle: "Nouveau message (⌘N)",
  // "{label} ({shortcut})", the shortcut written for this desktop.
  viewTitle: "{label} ({shortcut})",
  accountsLoading: "Chargement des comptes…",
  accountsError: "Impossible de charger les comptes : {message}",
  accountsRetry: "Réessayer",
  openSettings: "Ouvrir les réglages",
  accountsEmpty: "Aucun compte configuré. Ajoutez votre compte de messagerie pour commencer.",
  addAccount: "Ajouter un compte",
  accountsUnavailable: "Les comptes de messagerie nécessitent l’application Mervok.",
  guardTitle: "Quitter sans enregistrer ?",
  guardText: "Vos modifications en cours seront perdues.",
  guardCancel: "Annuler",
  guardConfirm: "Quitter sans enregistrer",
} as const;

export const ruleJobTexts = {
  title: "Règles",
  allActive: "les règles actives",
  oneRule: "« {name} »",
  scanning: "Analyse {p} %",
  scanningNoProgress: "Analyse…",
  scanningDetail: "Analyse en cours pour {target}, sans aucune modification. Afficher le suivi.",
  applying: "Application {p} %",
  applyingNoProgress: "Application…",
  applyingDetail: "Application en cours pour {target}. Afficher le suivi.",
  readyToConfirm: "À confirmer",
  readyToConfirmDetail:
    "Analyse terminée pour {target} : rien n’est modifié avant votre confirmation. Afficher le résumé.",
  readyToCheck: "À vérifier",
  readyNothing: "Rien à faire",
  readyDetail: "Analyse terminée pour {target}. Afficher le résumé.",
  doneErrors: "Erreurs",
  done: "Terminé",
  doneDetail: "Traitement terminé pour {target}. Afficher le bilan.",
  cancelled: "Arrêté",
  cancelledDetail: "Analyse arrêtée pour {target} : rien n’a été modifié.",
} as const;
