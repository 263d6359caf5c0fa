import { useState } from 'react';
import { useRuntime } from '../app/RuntimeContext';
import { t } from '../i18n/i18n';
import { useAction } from '../library/useAction';
import { ErrorNotice } from '../components/ErrorNotice';

/** The diagnostics export as the player starts it: busy while it runs, then the bundle's path or the failure. */
export function useDiagnosticsExport() {
  const { commands } = useRuntime();
  const action = useAction();
  const [path, setPath] = useState<string | null>(null);
  const run = () =>
    void action.run(async () => {
      setPath(null);
      setPath((await commands.diagnostics_export()).path);
    });
  return { busy: action.busy, run, path, error: action.error, clear: action.clear };
}

export type DiagnosticsExportState = ReturnType<typeof useDiagnosticsExport>;

/** Where the exported bundle went, with a button that copies its path; or why it could not be written. */
export function DiagnosticsExportResult({ exported }: { exported: DiagnosticsExportState }) {
  if (exported.error != null) {
    return <ErrorNotice error={exported.error} title={t('diagnostics.exportFailed')} withoutFix onDismiss={exported.clear} />;
  }
  return exported.path ? <SavedBundle key={exported.path} path={exported.path} /> : null;
}

function SavedBundle({ path }: { path: string }) {
  const [copied, setCopied] = useState(false);
  return (
    <div role="status" className="export-result" data-exported="saved">
      <p>{t('diagnostics.saved')}</p>
      <p className="mono">{path}</p>
      <button
        type="button"
        className="button button--quiet"
        onClick={() => void navigator.clipboard?.writeText(path).then(() => setCopied(true), () => {})}
      >
        {copied ? t('diagnostics.copied') : t('diagnostics.copy')}
      </button>
    </div>
  );
}
