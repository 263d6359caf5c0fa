import { t } from '../i18n/i18n';
import { refsIn, useModNames, withNames } from './modNames';

interface ListedIssue {
  severity: 'error' | 'warning';
  message: string;
  /** The mods the issue is about, named after it. */
  refs?: string[];
}

/** Issues of a plan or a preview as the player reads them: the mods they name by their names. */
export function IssueList({ issues, label }: { issues: readonly ListedIssue[]; label?: string }) {
  const names = useModNames([...new Set(issues.flatMap((i) => [...refsIn(i.message), ...(i.refs ?? [])]))]);
  return (
    <ul className="issues" aria-label={label}>
      {issues.map((i, n) => (
        <li key={n} className={`issue issue--${i.severity}`} data-severity={i.severity}>
          <strong>{t(`issue.${i.severity}`)}</strong> {withNames(i.message, names)}
          {!!i.refs?.length && <span className="issue__mods"> ({i.refs.map((r) => names.get(r) ?? r).join(', ')})</span>}
        </li>
      ))}
    </ul>
  );
}
