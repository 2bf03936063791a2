import { fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { describe, expect, it } from "vitest";
import type { ViewContact } from "../bridge/conversions";
import { RecipientField } from "./RecipientField";
import { buildIndex, emptyField, type FieldState } from "./recipients";

const contact = (id: string, first: string, last: string, email: string): ViewContact => ({
  id,
  firstName: first,
  lastName: last,
  displayName: `${first} ${last}`,
  emails: [{ id: "e", value: email, label: "work", primary: true }],
  phones: [],
  source: "carddav",
  remoteId: id,
  etag: "",
  accountId: "a",
  addressBookId: "b",
  addressBookName: "B",
  resourceId: id,
  editable: true,
});
const contacts = [contact("1", "Anne", "Durand", "anne@x.fr"), contact("2", "Annie", "Roux", "annie@x.fr")];
const index = buildIndex(contacts, [
  { id: "g", name: "Annecy", source: "carddav", accountId: "a", memberIds: ["1", "2"] },
]);

function Field({ initial = emptyField() }: { initial?: FieldState }) {
  const [state, setState] = useState(initial);
  return <RecipientField field="cc" inputId="f" state={state} index={index} onChange={setState} />;
}

describe("a recipient field", () => {
  it("takes suggestions with the keys, and Backspace removes addresses, then groups", () => {
    render(<Field />);
    const input = screen.getByRole("combobox", { name: "Cc" });
    fireEvent.change(input, { target: { value: "ann" } });
    const options = screen.getAllByRole("option").map((o) => o.textContent);
    expect(options).toEqual(["⚇Annecy (2)Groupe · 2 adresses", "ADDURAND Anneanne@x.fr", "ARROUX Annieannie@x.fr"]);
    fireEvent.keyDown(input, { key: "ArrowUp" });
    fireEvent.keyDown(input, { key: "Enter" });
    expect(screen.getByTitle("annie@x.fr").textContent).toContain("Annie Roux");
    fireEvent.change(input, { target: { value: "ann" } });
    fireEvent.keyDown(input, { key: "Tab" });
    expect(screen.getByRole("button", { name: "Annecy (2)" }).title).toBe(
      "Groupe · 2 destinataires · afficher les membres",
    );
    fireEvent.change(input, { target: { value: " bob@x.fr;" } });
    fireEvent.keyDown(input, { key: "Escape" });
    expect(screen.queryByRole("option")).toBeNull();
    fireEvent.blur(input);
    expect(screen.getByTitle("bob@x.fr")).toBeTruthy();
    for (let i = 0; i < 3; i += 1) fireEvent.keyDown(input, { key: "Backspace" });
    expect(screen.queryByTitle("bob@x.fr")).toBeNull();
    expect(screen.queryByTitle("annie@x.fr")).toBeNull();
    expect(screen.queryByRole("button", { name: /^Annecy/ })).toBeNull();
  });

  it("lets the member dialog untick members for this message only", () => {
    const group = {
      groupId: "g",
      name: "Club",
      members: [
        { email: "a@x.fr", name: "Anne" },
        { email: "b@x.fr", name: "" },
      ],
      excluded: [],
    };
    render(<Field initial={{ ...emptyField(), groups: [group] }} />);
    fireEvent.click(screen.getByRole("button", { name: "Club (2)" }));
    expect(screen.getByText("Groupe « Club » · Cc")).toBeTruthy();
    expect(document.activeElement?.textContent).toBe("Fermer");
    fireEvent.click(screen.getByRole("checkbox", { name: /Anne/ }));
    expect(screen.getByText(/^1 destinataire sur 2\./)).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Tout décocher" }));
    expect(screen.getByRole("button", { name: "Tout décocher" })).toHaveProperty("disabled", true);
    fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" });
    const chip = screen.getByRole("button", { name: "Club (0)" });
    expect(chip.title).toBe("Groupe sans destinataire valide · afficher les membres");
    fireEvent.click(screen.getByRole("button", { name: "Retirer le groupe Club" }));
    expect(screen.queryByRole("button", { name: /^Club/ })).toBeNull();
  });
});
