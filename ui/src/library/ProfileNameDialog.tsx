import { useEffect, useId, useRef, useState, type ReactNode } from 'react';
import { ErrorNotice } from '../components/ErrorNotice';
import { revealFirstError } from '../components/revealFirstError';
import { t } from '../i18n/i18n';
import { toIpcError } from '../ipc/errors';
import { ConfirmDialog } from './ConfirmDialog';
import { useAction } from './useAction';

interface Props {
  title: string;
  confirmLabel: string;
  name: string;
  onName: (name: string) => void;
  /** Sends the name; a refusal of the name is shown at its field, any other failure below it. */
  onSave: (name: string) => Promise<unknown>;
  onClose: () => void;
  /** Fields of the dialog after the name. */
  children?: ReactNode;
}

/**
 * Asks for a profile's name (a new profile, a rename). A blank name, and the native side's refusal
 * of a name (too long, taken), are said under the field inside the dialog and brought into view
 * with the focus on the field.
 */
export function ProfileNameDialog({ title, confirmLabel, name, onName, onSave, onClose, children }: Props) {
  const id = useId();
  const save = useAction();
  const [blank, setBlank] = useState(false);
  const body = useRef<HTMLDivElement>(null);
  const failure = save.error == null ? null : toIpcError(save.error);
  const refused = failure && (failure.code === 'VALIDATION' || failure.code === 'CONFLICT') ? failure.message : null;
  const problem = blank ? t('profiles.nameEmpty') : refused;
  useEffect(() => {
    if (refused || save.error != null) revealFirstError(body.current);
  }, [refused, save.error]);
  const confirm = () => {
    if (name.trim() === '') {
      setBlank(true);
      requestAnimationFrame(() => revealFirstError(body.current));
      return;
    }
    void save.run(() => onSave(name.trim()));
  };
  return (
    <ConfirmDialog title={title} confirmLabel={confirmLabel} disabled={save.busy} onClose={onClose} onConfirm={confirm}>
      <div ref={body} className="profile-name">
        <div className="field">
          <label htmlFor={`${id}-name`}>{t('profiles.name')}</label>
          <input
            id={`${id}-name`}
            value={name}
            {...(problem ? { 'aria-invalid': true, 'aria-describedby': `${id}-error` } : {})}
            onChange={(e) => {
              setBlank(false);
              if (refused) save.clear();
              onName(e.target.value);
            }}
          />
          {problem && (
            <p id={`${id}-error`} className="field-error">
              {problem}
            </p>
          )}
        </div>
        {children}
        {failure && !refused && <ErrorNotice error={failure} />}
      </div>
    </ConfirmDialog>
  );
}
