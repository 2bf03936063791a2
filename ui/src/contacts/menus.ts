// The context menus of the contacts view, as items with their disabled states and hints.
import type { ViewContact } from "../bridge/conversions";
import type { MenuItem } from "../kit/Menu";
import { contactsTexts as T } from "../texts/contacts";
import { fill } from "../texts/format";
import { canManage, isLocal, type AnyGroup } from "./groups";
import { isDeletable } from "./model";

const item = (id: string, label: string, blocked: string | null, extra: Partial<MenuItem> = {}): MenuItem => ({
  id,
  label,
  disabled: blocked !== null,
  ...(blocked !== null ? { hint: blocked } : {}),
  ...extra,
});

const groupEntries = (separatorBefore: boolean): MenuItem[] => [
  item("addToGroup", T.addToGroup, T.readOnlyGroup, { shortcut: T.unavailable, separatorBefore }),
  item("removeFromGroup", T.removeFromGroup, T.readOnlyGroup, { shortcut: T.unavailable }),
];

export interface ChosenGroup {
  group: AnyGroup;
  recipients: number;
}

export function contactMenu(chosen: readonly ViewContact[], group: ChosenGroup | null): MenuItem[] {
  const toGroup = group
    ? [
        item(
          "writeGroup",
          fill(T.writeToGroup, { group: group.group.name }),
          group.recipients > 0 ? null : T.noValidAddress,
        ),
      ]
    : [];
  const one = chosen.length === 1 ? chosen[0] : undefined;
  if (one) {
    const hasEmail = Boolean(one.emails[0]?.value);
    const hasPhone = Boolean(one.phones[0]?.value);
    const deletable = isDeletable(one);
    return [
      item("write", T.writeMessage, hasEmail ? null : T.noEmail),
      ...toGroup,
      item("edit", T.editContact, deletable ? null : T.readOnlyBook),
      item("copyEmail", T.copyEmail, hasEmail ? null : T.noEmail, { separatorBefore: true }),
      item("copyPhone", T.copyPhone, hasPhone ? null : T.noPhone),
      ...groupEntries(true),
      item("delete", T.deleteContact, deletable ? null : T.readOnlyBook, { danger: true, separatorBefore: true }),
    ];
  }
  const withEmail = chosen.filter((c) => c.emails[0]?.value).length;
  const deletable = chosen.filter(isDeletable).length;
  return [
    item("write", fill(T.writeToMany, { n: withEmail }), withEmail > 0 ? null : T.noEmail),
    ...toGroup,
    ...groupEntries(true),
    item("delete", fill(T.deleteMany, { n: deletable }), deletable > 0 ? null : T.readOnlyBook, {
      danger: true,
      separatorBefore: true,
    }),
  ];
}

export interface GroupMenuInput {
  group: AnyGroup;
  recipients: number;
  // Books a local group could be published to.
  publishBooks: number;
}

export function groupMenu({ group, recipients, publishBooks }: GroupMenuInput): MenuItem[] {
  const manage = canManage(group) ? null : T.readOnlyGroup;
  const items: MenuItem[] = [
    item("write", T.writeMembers, recipients > 0 ? null : T.noValidAddress),
    item("manage", T.manageMembers, manage, { separatorBefore: true }),
  ];
  if (isLocal(group)) {
    if (group.linkedRemote)
      items.push({
        id: "linked",
        label: fill(T.published, { name: group.linkedRemote.name }),
        disabled: true,
        hint: T.publishedHint,
      });
    else items.push(item("publish", T.publish, publishBooks > 0 ? null : T.noPublishBook));
  }
  items.push(
    item("show", T.showGroupMembers, null),
    item("duplicate", T.duplicate, null, isLocal(group) ? {} : { hint: T.duplicateHint }),
    item("delete", T.deleteGroup, manage, { danger: true, separatorBefore: true }),
  );
  return items;
}
