// Texts shared by every area of the window.
export const commonTexts = {
  cancel: "Annuler",
  confirm: "Confirmer",
  close: "Fermer",
  retry: "Réessayer",
  loading: "Chargement…",
  viewCrashed: "Une erreur inattendue s’est produite.",
} as const;
