// Texts of the main window's calendar and contact driver.
export const davTexts = {
  // Stands for an account that left the list while its answer was on the way.
  vanishedAccount: "Compte",
  errorLine: "{name} : {error}",
  serverGroupLocked: "Groupe du serveur non modifiable.",
} as const;
