import { useId, useState } from 'react';
import { t } from '../i18n/i18n';

/** An address or a path to copy: shown whole and selectable, with a button that copies it. */
export function CopyBox({ text, label }: { text: string; label: string }) {
  const id = useId();
  const [copied, setCopied] = useState(false);
  return (
    <div className="copy-box">
      <input id={id} className="input copy-box__text" readOnly value={text} aria-label={label} onFocus={(e) => e.currentTarget.select()} />
      <button
        type="button"
        className="button"
        onClick={() => void navigator.clipboard?.writeText(text).then(() => setCopied(true), () => setCopied(false))}
      >
        {copied ? t('copy.done') : t('copy.action')}
      </button>
      <span className="visually-hidden" role="status">
        {copied ? t('copy.done') : ''}
      </span>
    </div>
  );
}
