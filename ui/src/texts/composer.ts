// Texts of the composer window.
export const composerTexts = {
  newMessage: "Nouveau message",
} as const;
