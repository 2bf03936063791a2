// The navigation rail: the product name, the compose button, one button per view and the
// rules-job indicator.
import { CalendarDays, CheckSquare, LayoutDashboard, Mail, PenSquare, Settings, Users, ListChecks } from "lucide-react";
import { shortcutLabel } from "../platform";
import { fill } from "../texts/format";
import { mainTexts, ruleJobTexts, viewLabels } from "../texts/main";
import { ruleJobIndicator, type RuleJobStatus } from "./ruleJob";
import { VIEWS, type ViewId } from "./views";

const ICONS: Record<ViewId, typeof Mail> = {
  dashboard: LayoutDashboard,
  messages: Mail,
  agenda: CalendarDays,
  tasks: CheckSquare,
  contacts: Users,
  settings: Settings,
};

export interface RailProps {
  current: ViewId;
  unread: number;
  ruleJob: RuleJobStatus | null;
  onNavigate(view: ViewId): void;
  onCompose(): void;
  onRuleJob(): void;
}

export function Rail({ current, unread, ruleJob, onNavigate, onCompose, onRuleJob }: RailProps) {
  const indicator = ruleJob ? ruleJobIndicator(ruleJob) : null;
  return (
    <nav className="rail" aria-label={mainTexts.railLabel} data-drag-region>
      <div className="rail-brand" data-drag-region>
        {mainTexts.productName}
      </div>
      <button
        type="button"
        className="rail-compose"
        title={shortcutLabel(mainTexts.composeTitle)}
        aria-label={mainTexts.compose}
        onClick={onCompose}
      >
        <PenSquare aria-hidden="true" size={20} />
      </button>
      <ul className="rail-views">
        {VIEWS.map(({ id, shortcut }) => {
          const Icon = ICONS[id];
          const label = viewLabels[id];
          const active = id === current;
          return (
            <li key={id}>
              <button
                type="button"
                className={active ? "rail-view rail-view-active" : "rail-view"}
                title={fill(mainTexts.viewTitle, { label, shortcut: shortcutLabel(shortcut) })}
                aria-current={active ? "page" : undefined}
                onClick={() => onNavigate(id)}
              >
                <span className="rail-icon" aria-hidden="true">
                  <Icon size={20} />
                  {id === "messages" && unread > 0 ? <span className="rail-badge">{unread}</span> : null}
                </span>
                <span className="rail-label">{label}</span>
              </button>
            </li>
          );
        })}
      </ul>
      <div className="rail-spacer" data-drag-region />
      {indicator ? (
        <button
          type="button"
          className="rail-rule-job"
          title={indicator.detail}
          aria-label={indicator.detail}
          onClick={onRuleJob}
        >
          <ListChecks aria-hidden="true" size={18} />
          <span className="rail-rule-job-title">{ruleJobTexts.title}</span>
          <span className="rail-rule-job-label">{indicator.label}</span>
        </button>
      ) : null}
    </nav>
  );
}
