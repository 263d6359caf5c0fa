import type { KeyboardEvent, ReactNode } from 'react';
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
  // Enter in a text field of the dialog does what its button does. (Not a form of its own: the
  // dialog may open inside one.)
  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    const field = e.target as HTMLElement;
    if (e.key !== 'Enter' || e.nativeEvent.isComposing || !(field instanceof HTMLInputElement)) return;
    if (['checkbox', 'radio', 'button', 'submit', 'file'].includes(field.type)) return;
    e.preventDefault();
    if (!disabled) onConfirm();
  };
  return (
    <Dialog
      title={title}
      onClose={onClose}
      actions={
        <>
          <button type="button" className="button button--quiet" onClick={onClose} {...(danger ? { 'data-autofocus': true } : {})}>
            {t('common.cancel')}
          </button>
          <button type="button" className={`button ${danger ? 'button--danger' : 'button--primary'}`} disabled={disabled} onClick={onConfirm}>
            {confirmLabel}
          </button>
        </>
      }
    >
      <div className="confirm__body" role="presentation" onKeyDown={onKeyDown}>
        {children}
      </div>
    </Dialog>
  );
}
