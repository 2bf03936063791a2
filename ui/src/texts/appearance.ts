// Names of the themes, colour schemes and typefaces.
export const themeLabels = {
  green: "Vert",
  blue: "Bleu",
  orange: "Orange",
  pink: "Rose",
  purple: "Violet",
  custom: "Personnalisée",
} as const;

export const schemeLabels = { auto: "Automatique", light: "Clair", dark: "Sombre" } as const;

export const fontTexts = {
  modern: { label: "Moderne", detail: "Neutre et nette : la police du système." },
  classic: { label: "Classique", detail: "À empattements, posée et littéraire." },
  expressive: { label: "Expressive", detail: "Outfit, géométrique et chaleureuse (par défaut)." },
  mono: { label: "Informatique", detail: "Chasse fixe : Consolas sous Windows, Menlo sous macOS." },
} as const;
