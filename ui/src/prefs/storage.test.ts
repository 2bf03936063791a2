import { describe, expect, it, vi } from "vitest";
import { agendaSectionKey, prefStorageKey, readBooleanPref, readPref, readStringListPref, writePref } from "./storage";

describe("preferences in local storage", () => {
  it("keeps JSON under the common prefix", () => {
    writePref("tasks.hiddenLists", ["a", "é"]);
    expect(window.localStorage.getItem("mervok.desktop.tasks.hiddenLists")).toBe('["a","é"]');
    expect(readPref("tasks.hiddenLists", [])).toEqual(["a", "é"]);
    expect(prefStorageKey(agendaSectionKey("Mes agendas"))).toBe("mervok.desktop.agendaSection.Mes agendas");
  });

  it.each([
    [null, "fallback"],
    ["{broken", "fallback"],
    ["", "fallback"],
    ['"stored"', "stored"],
  ])("reads %j as %j", (text, value) => {
    if (text !== null) window.localStorage.setItem(prefStorageKey("view"), text);
    expect(readPref("view", "fallback")).toBe(value);
  });

  it("reads a value of the wrong type as absent", () => {
    window.localStorage.setItem(prefStorageKey("tasks.showDone"), '"yes"');
    window.localStorage.setItem(prefStorageKey("contacts.localGroups"), '["g1", 4, null]');
    expect(readBooleanPref("tasks.showDone", false)).toBe(false);
    expect(readStringListPref("contacts.localGroups")).toEqual(["g1"]);
  });

  it("ignores a storage that refuses to write", () => {
    const spy = vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    expect(() => writePref("view", "agenda")).not.toThrow();
    spy.mockRestore();
    expect(readPref("view", "messages")).toBe("messages");
  });
});
