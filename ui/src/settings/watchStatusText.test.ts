import { describe, expect, it } from "vitest";
import type { WatchStatus } from "../bridge/records";
import { watchStatusText } from "./watchStatusText";

const status = (change: Partial<WatchStatus>): WatchStatus => ({
  accountId: "a",
  method: "idle",
  intervalSeconds: null,
  idleSupported: true,
  lastError: null,
  lastChange: null,
  ...change,
});

describe("watchStatusText", () => {
  it.each([
    [undefined, "En attente"],
    [status({ method: "idle" }), "Instantanée (IMAP IDLE)"],
    [status({ method: "poll", intervalSeconds: 900 }), "Vérification toutes les 15 min"],
    [
      status({ method: "poll", intervalSeconds: 300, idleSupported: false }),
      "Vérification toutes les 5 min (IDLE non proposé par le serveur)",
    ],
    [status({ method: "poll", intervalSeconds: 89 }), "Vérification toutes les 1 min"],
    [status({ method: "poll", intervalSeconds: null }), "Vérification toutes les 0 min"],
    [status({ method: "manual" }), "Manuelle"],
    [status({ method: "connecting" }), "Connexion…"],
    [status({ method: "error" }), "Reconnexion en attente"],
    [status({ method: "error", lastError: "Serveur injoignable." }), "Reconnexion en attente : Serveur injoignable."],
  ])("%j reads %s", (value, text) => {
    expect(watchStatusText(value)).toBe(text);
  });
});
