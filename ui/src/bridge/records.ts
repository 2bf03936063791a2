// Records the back end answers, as the front end reads them.
export interface ImapSettings {
  host: string;
  port: number;
  security: "tls" | "starttls";
  username: string;
}

export interface SmtpSettings {
  host: string;
  port: number;
  security: "tls" | "starttls";
  username: string;
  authenticate: boolean;
  sameCredentials: boolean;
}

export interface GraphicSignature {
  fileName: string;
  mimeType: string;
  data: string;
  width: number;
  height: number;
  pixelWidth: number;
  pixelHeight: number;
}

export interface SignatureConfig {
  enabled: boolean;
  text: string;
  insertOnNew: boolean;
  insertOnReplies: boolean;
  insertOnForwards: boolean;
  graphic: GraphicSignature | null;
}

export interface DavSettings {
  enabled: boolean;
  baseUrl: string;
}

export interface AccountConfig {
  id: string;
  displayName: string;
  email: string;
  imap: ImapSettings;
  readOnly: boolean;
  smtp: SmtpSettings | null;
  signature: SignatureConfig;
  caldav: DavSettings;
  carddav: DavSettings;
}

export type NewAccount = Omit<AccountConfig, "id">;

export interface EngineStatus {
  version: string;
  accounts: number;
}

export interface WatchStatus {
  accountId: string;
  method: "connecting" | "manual" | "idle" | "poll" | "error";
  intervalSeconds: number | null;
  idleSupported: boolean;
  lastError: string | null;
  lastChange: string | null;
}
