// The keyboard shortcuts, written for this desktop's keys.
import { shortcutLabel } from "../platform";
import { shortcutsTexts as T } from "../texts/settings";

export function ShortcutsSection() {
  return (
    <div className="settings-section">
      <table className="shortcuts-table">
        <thead>
          <tr>
            <th scope="col">{T.action}</th>
            <th scope="col">{T.keys}</th>
          </tr>
        </thead>
        <tbody>
          {T.rows.map(([action, keys]) => (
            <tr key={action + keys}>
              <td>{action}</td>
              <td>
                <kbd>{shortcutLabel(keys)}</kbd>
              </td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}
