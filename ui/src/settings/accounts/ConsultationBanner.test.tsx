import { render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { createMainState } from "../../main/mainState";
import { installFakeBridge } from "../../test/fakeBridge";
import { fixtures } from "../../test/fixtures";
import { ConsultationBanner } from "./ConsultationBanner";

function show(text?: string) {
  const fake = installFakeBridge();
  fake.answer("accounts_list", fixtures.accounts());
  const main = createMainState();
  const allowed = vi.fn();
  render(
    <ConsultationBanner
      accountId="acc-1700000000000000002"
      name="Bureau"
      main={main}
      text={text}
      onAllowed={allowed}
    />,
  );
  return { fake, main, allowed };
}

describe("the consultation banner", () => {
  it("asks first, then allows changes, reloads the accounts, shows the toast and tells its host", async () => {
    const { fake, main, allowed } = show();
    const user = userEvent.setup();
    expect(screen.getByText("Mode consultation activé sur « Bureau »")).toBeTruthy();
    expect(screen.getByText(/^Rien n’est modifié sur le serveur de messagerie/)).toBeTruthy();
    fake.answer("account_set_read_only", null);
    await user.click(screen.getByRole("button", { name: "Autoriser les modifications" }));
    const dialog = screen.getByRole("alertdialog", { name: "Autoriser les modifications sur « Bureau » ?" });
    expect(dialog.textContent).toContain("une copie des messages envoyés sera déposée dans « Envoyés »");
    expect(dialog.textContent).toContain("sauf si vous utilisez « Appliquer maintenant »");
    await user.click(screen.getByRole("button", { name: "Annuler" }));
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(fake.callsOf("account_set_read_only")).toEqual([]);

    await user.click(screen.getByRole("button", { name: "Autoriser les modifications" }));
    await user.click(screen.getByRole("button", { name: "Autoriser" }));
    await waitFor(() => expect(allowed).toHaveBeenCalledTimes(1));
    expect(fake.callsOf("account_set_read_only")).toEqual([{ accountId: "acc-1700000000000000002", readOnly: false }]);
    expect(fake.callsOf("accounts_list")).toHaveLength(1);
    expect(main.accounts.get().kind).toBe("loaded");
    expect(main.toast.get()?.text).toBe("Les modifications sont autorisées sur « Bureau ».");
    expect(screen.queryByRole("alertdialog")).toBeNull();
  });

  it("shows a refusal inside the banner, closes the question and keeps the host waiting", async () => {
    const { fake, allowed } = show("Les règles de ce compte sont suspendues.");
    const user = userEvent.setup();
    expect(screen.getByText("Les règles de ce compte sont suspendues.")).toBeTruthy();
    fake.hold("account_set_read_only");
    await user.click(screen.getByRole("button", { name: "Autoriser les modifications" }));
    await user.keyboard("{Enter}");
    expect(screen.getByRole("button", { name: "Autoriser" })).toHaveProperty("disabled", true);
    fake.settle("account_set_read_only", { error: { code: "not_found", message: "Compte introuvable." } });
    expect(await screen.findByRole("alert")).toHaveProperty("textContent", "Compte introuvable.");
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(allowed).not.toHaveBeenCalled();
  });
});
