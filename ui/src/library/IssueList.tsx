import { t } from '../i18n/i18n';
import { useModNames } from './modNames';
import { useRequirementWords } from './requirements';

interface ListedIssue {
  severity: 'error' | 'warning';
  message: string;
  /** The mods the issue is about, named after it. */
  refs?: string[];
}

/**
 * Issues of a plan or a preview as the player reads them: the mods they name by their names, and
 * a mod that needs one the profile lacks says whether that one is installed at all.
 */
export function IssueList({ issues, label }: { issues: readonly ListedIssue[]; label?: string }) {
  const words = useRequirementWords(issues.map((i) => i.message));
  const names = useModNames([...new Set(issues.flatMap((i) => i.refs ?? []))]);
  return (
    <ul className="issues" aria-label={label}>
      {issues.map((i, n) => (
        <li key={n} className={`issue issue--${i.severity}`} data-severity={i.severity}>
          <strong>{t(`issue.${i.severity}`)}</strong> {words(i.message)}
          {!!i.refs?.length && <span className="issue__mods"> ({i.refs.map((r) => names.get(r) ?? r).join(', ')})</span>}
        </li>
      ))}
    </ul>
  );
}
