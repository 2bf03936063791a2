// Texts of the accounts section: the list, the account form, the connection tests, the
// graphic signature and the consultation banner. {store}-style slots take the platform wording.
import { platformTexts } from "../platform";
import { fill } from "./format";

const P = {
  store: platformTexts.credentialStore,
  ofStore: platformTexts.ofCredentialStore,
  inStore: platformTexts.inCredentialStore,
  inSystemStore: platformTexts.inSystemCredentialStore,
  storeTool: platformTexts.credentialStoreTool,
};

// The name the keyring entries are filed under, as the user finds it in the keyring tool.
export const APP_IDENTIFIER = "fr.mervok.desktop";

export const readOnlyExplanation =
  "Rien n’est modifié sur le serveur de messagerie : messages ouverts laissés non lus, aucun classement, règles suspendues, aucune copie dans « Envoyés ». L’envoi, l’agenda et les contacts restent actifs, et les réglages du compte restent modifiables.";

export const bannerTexts = {
  title: "Mode consultation activé sur « {name} »",
  allow: "Autoriser les modifications",
  question: "Autoriser les modifications sur « {name} » ?",
  questionMail:
    "Les messages ouverts seront marqués comme lus, vos classements et suppressions seront répercutés sur le serveur, et une copie des messages envoyés sera déposée dans « Envoyés ».",
  questionRules:
    "Les règles actives agiront sur les prochains messages. Les messages déjà présents ne changent pas, sauf si vous utilisez « Appliquer maintenant ».",
  cancel: "Annuler",
  confirm: "Autoriser",
  allowed: "Les modifications sont autorisées sur « {name} ».",
} as const;

export const listTexts = {
  title: "Comptes",
  browser: "Les comptes réels se configurent dans l’application Mervok (pas dans un navigateur).",
  loading: "Chargement des comptes…",
  error: "{message} Les réglages existants sont protégés et aucune modification ne sera enregistrée.",
  retry: "Réessayer",
  empty: "Aucun compte réel pour l’instant.",
  open: "Ouvrir la fiche de {name}",
  incoming: "Réception {host}:{port}",
  outgoing: "Envoi {host}:{port}",
  noOutgoing: "Envoi non configuré",
  separator: " · ",
  store: P.store,
  readOnly: "Mode consultation",
  add: "Ajouter un compte",
  saved: "Compte « {name} » enregistré.",
  added: "Compte « {name} » ajouté.",
  removed: fill("Compte supprimé, mots de passe effacés {of}.", { of: P.ofStore }),
  removedRefused: fill(
    "Compte supprimé. Le {store} a refusé d’effacer un mot de passe : supprimez l’élément « {id} » {tool}.",
    { store: P.store, id: APP_IDENTIFIER, tool: P.storeTool },
  ),
} as const;

export const formTexts = {
  label: "Fiche du compte {name}",
  newLabel: "Nouveau compte",
  close: "Fermer la fiche",
  tabsLabel: "Sections du compte",
  tabs: {
    general: "Général",
    mail: "Messagerie",
    dav: "Agenda et contacts",
    signature: "Signature",
  },
  displayName: "Nom affiché",
  email: "Adresse électronique",
  readOnly: "Mode consultation (messagerie)",
  readOnlyDetail: readOnlyExplanation,
  generalNote:
    "Les serveurs, l’agenda, les contacts et la signature se trouvent dans les sections ci-dessus. « Enregistrer » enregistre toutes les sections.",
  imapPart: "Réception (IMAP)",
  imapHost: "Serveur IMAP",
  security: "Sécurité",
  port: "Port",
  username: "Identifiant",
  usernameSameAsAddress: "identique à l’adresse",
  password: "Mot de passe",
  unchanged: fill("Inchangé ({store})", { store: P.store }),
  testImap: "Tester la connexion IMAP",
  smtpPart: "Envoi (SMTP)",
  smtpEnabled: "Envoyer des messages avec ce compte",
  smtpHost: "Serveur SMTP",
  smtpAuth: "Authentification requise",
  smtpSame: "Mêmes identifiant et mot de passe qu’IMAP",
  smtpUsername: "Identifiant SMTP",
  smtpPassword: "Mot de passe SMTP",
  testSmtp: "Tester la connexion SMTP",
  imapSecurity: { tls: "TLS (port 993)", starttls: "STARTTLS (port 143)" },
  smtpSecurity: { tls: "TLS (port 465)", starttls: "STARTTLS (port 587)" },
  testing: "Connexion…",
  imapOk: "Connexion IMAP réussie (certificat vérifié).",
  smtpOk: "Connexion SMTP réussie, aucun message envoyé",
  smtpStarttls: "STARTTLS",
  smtpTls: "TLS",
  smtpMechanism: "authentification {mechanism}",
  smtpNoAuth: "sans authentification",
  caldavEnabled: "Synchroniser les agendas de ce compte",
  caldavUrl: "Adresse CalDAV (HTTPS)",
  carddavEnabled: "Synchroniser les contacts de ce compte",
  carddavUrl: "Adresse CardDAV (HTTPS)",
  davPlaceholder: "https://dav.exemple.fr/dav/",
  davNote: fill(
    "Les connexions utilisent l’identifiant et le mot de passe déjà enregistrés {in}. Toute redirection ou connexion hors HTTPS est refusée.",
    { in: P.inStore },
  ),
  footNote: fill(
    "Les certificats des serveurs sont toujours vérifiés. Les mots de passe sont enregistrés {in}, jamais dans les réglages. Les tests de connexion n’envoient aucun message.",
    { in: P.inSystemStore },
  ),
  cancel: "Annuler",
  add: "Vérifier et ajouter",
  preparing: "Préparation…",
  verifying: "Vérification…",
  remove: "Supprimer le compte",
  removeQuestion: fill(
    "Supprimer ce compte de Mervok ? Ses mots de passe seront effacés {of}. Aucun message n’est supprimé sur le serveur.",
    { of: P.ofStore },
  ),
  removeConfirm: "Supprimer",
  dirty: "Modifications non enregistrées",
  save: "Enregistrer",
} as const;

export const signatureTexts = {
  enabled: "Ajouter une signature à ce compte",
  text: "Texte de la signature",
  textPlaceholder: "Votre nom, fonction, coordonnées…",
  import: "Importer une image ou un PDF",
  replace: "Remplacer l’image ou le PDF",
  preparing: "Préparation…",
  remove: "Supprimer l’image",
  details: "{file} · {width} × {height} px",
  keepRatio: "Conserver les proportions",
  width: "Largeur d’affichage (px)",
  height: "Hauteur d’affichage (px)",
  preview: "Aperçu",
  imageOnly: "(signature en image seulement)",
  empty: "Signature vide : ajoutez un texte ou une image.",
  off: "Aucune signature active.",
  onNew: "Nouveaux messages",
  onReplies: "Réponses",
  onForwards: "Transferts",
  image: "Image de la signature",
  failed: "Impossible de préparer « {file} » : {reason}",
  unknown: "Erreur inconnue.",
  badSize: "Le fichier de signature doit peser entre 1 octet et 10 Mo.",
  badExtension: "Formats acceptés : PNG, JPG, JPEG ou PDF.",
  badPdfType: "Le type du fichier PDF est invalide.",
  badPngType: "Le type du fichier PNG est invalide.",
  badJpegType: "Le type du fichier JPEG est invalide.",
  pdfNotRendered: "La première page du PDF ne peut pas être rendue.",
  tooLarge: "Les dimensions de cette image sont trop importantes.",
  unreadable: "Image de signature impossible à lire.",
  blank: "La signature semble vide.",
  overLimit: "La signature préparée dépasse la limite de 600 Ko.",
  noSurface: "Image de signature impossible à préparer.",
} as const;
