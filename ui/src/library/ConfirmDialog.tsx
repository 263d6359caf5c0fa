import { useId, type ReactNode } from 'react';
import { t } from '../i18n/i18n';
import { Dialog } from './Dialog';

interface Props {
  title: string;
  confirmLabel: string;
  onConfirm: () => void;
  onClose: () => void;
  /** A destructive action gets the danger colour and the focus starts on Cancel. */
  danger?: boolean;
  disabled?: boolean;
  children: ReactNode;
}

/** A dialog that asks one question: Cancel, or the action it names. */
export function ConfirmDialog({ title, confirmLabel, onConfirm, onClose, danger, disabled, children }: Props) {
  // The body is a form whose submit button is the confirm button: Enter in a field of the dialog
  // does what the button does.
  const formId = useId();
  return (
    <Dialog
      title={title}
      onClose={onClose}
      actions={
        <>
          <button type="button" className="button button--quiet" onClick={onClose} {...(danger ? { 'data-autofocus': true } : {})}>
            {t('common.cancel')}
          </button>
          <button type="submit" form={formId} className={`button ${danger ? 'button--danger' : 'button--primary'}`} disabled={disabled}>
            {confirmLabel}
          </button>
        </>
      }
    >
      <form
        id={formId}
        onSubmit={(e) => {
          e.preventDefault();
          if (!disabled) onConfirm();
        }}
      >
        {children}
      </form>
    </Dialog>
  );
}
