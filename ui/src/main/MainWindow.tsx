// The main window: the rail, the current view, the guard dialog and the toast.
import { useEffect, useLayoutEffect, useState, useSyncExternalStore, type ComponentType } from "react";
import { openComposer } from "../bridge/windows";
import { logError } from "../bridge/bridge";
import { ConfirmDialog } from "../kit/Dialog";
import { ErrorBoundary } from "../kit/ErrorBoundary";
import { Toast } from "../kit/Feedback";
import { useStore } from "../prefs/store";
import { mainTexts } from "../texts/main";
import { AgendaView } from "../agenda/AgendaView";
import { ContactsView } from "../contacts/ContactsView";
import { createDavDriver } from "../dav/driver";
import { DashboardView } from "../dashboard/DashboardView";
import { MailView } from "../mail/MailView";
import { createLabelStore } from "../mail/labels";
import { createMailSource, type MailSource } from "../mail/mailSource";
import { type MailBadgeSource } from "../mail/mailBadge";
import { SettingsView } from "../settings/SettingsView";
import { TasksView } from "../tasks/TasksView";
import type { AppearanceState } from "../prefs/appearanceState";
import type { MainState } from "./mainState";
import { Rail } from "./Rail";
import { unreadInboxCount } from "./unreadBadge";
import type { MainViewProps } from "./viewProps";
import { shortcutAction, type ViewId } from "./views";

const VIEW_COMPONENTS: Record<ViewId, ComponentType<MainViewProps>> = {
  dashboard: DashboardView,
  messages: MailView,
  agenda: AgendaView,
  tasks: TasksView,
  contacts: ContactsView,
  settings: SettingsView,
};

function compose(): void {
  openComposer({ mode: "new" }).catch((error: unknown) => logError("fenêtre de rédaction", String(error)));
}

export interface MainWindowProps {
  main: MainState;
  appearance: AppearanceState;
  mail?: MailBadgeSource;
}

// The live mail model follows the loaded account list.
function useMailModel(main: MainState): MailSource {
  const [source] = useState(() =>
    createMailSource({ notify: (text) => main.showToast(text), labels: createLabelStore() }),
  );
  useEffect(() => {
    const stopLabels = source.labels.start();
    const stopEvents = source.start();
    const follow = () => {
      const state = main.accounts.get();
      if (state.kind !== "loaded") return;
      source.setAccounts(
        state.accounts.map((a) => ({ id: a.id, displayName: a.displayName, email: a.email, readOnly: a.readOnly })),
      );
    };
    follow();
    const stopAccounts = main.accounts.subscribe(follow);
    return () => {
      stopAccounts();
      stopEvents();
      stopLabels();
    };
  }, [main, source]);
  return source;
}

export function MainWindow({ main, appearance, mail }: MainWindowProps) {
  const source = useMailModel(main);
  const [dav] = useState(() => createDavDriver(main.accounts));
  useSyncExternalStore(source.subscribe, source.version, source.version);
  const badge = mail ?? source;
  const view = useStore(main.view);
  const ruleJob = useStore(main.ruleJob);
  const toast = useStore(main.toast);
  const pending = useStore(main.pending);

  useEffect(() => {
    const stopAppearance = appearance.start();
    const stopMain = main.start();
    return () => {
      stopMain();
      stopAppearance();
    };
  }, [main, appearance]);

  // Attached in the commit, before the first paint: passive effects run after every view's own
  // start-up work, and a shortcut pressed as soon as the window shows would be lost meanwhile.
  useLayoutEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      const action = shortcutAction(event);
      if (!action) return;
      event.preventDefault();
      if (action.kind === "compose") compose();
      else main.navigate(action.view);
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, [main]);

  const View = VIEW_COMPONENTS[view];
  return (
    <div className="main-window">
      <div className="titlebar" data-drag-region />
      <div className="main-body">
        <Rail
          current={view}
          unread={unreadInboxCount(badge.folders, badge.messages)}
          ruleJob={ruleJob}
          onNavigate={main.navigate}
          onCompose={compose}
          onRuleJob={main.openRules}
        />
        <main className="main-area">
          <ErrorBoundary key={view} scope={`vue ${view}`}>
            <View main={main} appearance={appearance} mail={source} dav={dav} />
          </ErrorBoundary>
        </main>
      </div>
      <Toast text={toast?.text ?? null} />
      {pending ? (
        <ConfirmDialog
          title={mainTexts.guardTitle}
          text={mainTexts.guardText}
          cancelLabel={mainTexts.guardCancel}
          confirmLabel={mainTexts.guardConfirm}
          danger
          onCancel={main.cancelGuard}
          onConfirm={main.confirmGuard}
        />
      ) : null}
    </div>
  );
}
