import { useEffect, useId, useMemo, useRef, useState } from 'react';
import { useCommand } from '../app/RuntimeContext';
import { ErrorNotice } from '../components/ErrorNotice';
import { useOpenExternal } from '../frame/openExternal';
import { revealFirstError } from '../components/revealFirstError';
import { IpcError, toIpcError } from '../ipc/errors';
import { t } from '../i18n/i18n';
import { ConfirmDialog } from '../library/ConfirmDialog';
import { useAction } from '../library/useAction';
import { useAuthActions } from './useAuthActions';

/** The handle as typed: lower case, only a-z, 0-9 and "-", at most 39 characters. */
export const typedHandle = (text: string) => text.toLowerCase().replace(/[^a-z0-9-]/gu, '').slice(0, 39);
export const handleValid = (h: string) => /^[a-z0-9][a-z0-9-]{1,38}$/u.test(h);
export const displayNameValid = (name: string) => {
  const n = name.trim().length;
  return n >= 2 && n <= 60;
};

/** The profile a new account completes before it is signed in. */
export function ProfileForm() {
  const { completeProfile } = useAuthActions();
  const info = useCommand('app_info', undefined, { staleTime: Infinity });
  const site = info.data?.siteOrigin;
  const openLink = useOpenExternal();
  const id = useId();
  const [handle, setHandle] = useState('');
  const [displayName, setDisplayName] = useState('');
  const [showNsfw, setShowNsfw] = useState(false);
  const [askMature, setAskMature] = useState(false);
  const [acceptTerms, setAcceptTerms] = useState(false);
  const [confirmAge, setConfirmAge] = useState(false);
  const [touched, setTouched] = useState(false);
  const send = useAction();
  const failure = useMemo(() => (send.error == null ? null : send.error instanceof IpcError ? send.error : toIpcError(send.error)), [send.error]);
  const handleError = failure?.code === 'CONFLICT' ? failure.message : touched && !handleValid(handle) ? t('profile.handleInvalid') : null;
  const nameError = touched && !displayNameValid(displayName) ? t('profile.displayNameInvalid') : null;
  const termsError = touched && !acceptTerms ? t('profile.termsNeeded') : null;
  const ageError = touched && !confirmAge ? t('profile.ageNeeded') : null;
  const ready = handleValid(handle) && displayNameValid(displayName) && acceptTerms && confirmAge;
  const form = useRef<HTMLFormElement>(null);
  // A handle the service refused comes into view with its field.
  useEffect(() => {
    if (failure?.code === 'CONFLICT') revealFirstError(form.current);
  }, [failure]);
  const submit = (e: React.FormEvent) => {
    e.preventDefault();
    setTouched(true);
    if (!ready) {
      requestAnimationFrame(() => revealFirstError(form.current));
      return;
    }
    void send.run(() => completeProfile({ handle, displayName: displayName.trim(), showNsfw, acceptTerms, confirmAge }));
  };
  return (
    // The page's heading names the form ("Complete your profile").
    <form ref={form} className="profile-form" onSubmit={submit} noValidate aria-label={t('profile.title')}>
      <div className="field">
        <label htmlFor={`${id}-handle`}>{t('profile.handle')}</label>
        <input
          id={`${id}-handle`}
          name="handle"
          autoComplete="username"
          value={handle}
          maxLength={39}
          aria-invalid={handleError ? true : undefined}
          aria-describedby={`${id}-handle-hint${handleError ? ` ${id}-handle-err` : ''}`}
          onChange={(e) => {
            setHandle(typedHandle(e.target.value));
            if (failure?.code === 'CONFLICT') send.clear();
          }}
        />
        <p id={`${id}-handle-hint`} className="muted">
          {t('profile.handleHint')}
        </p>
        {/* The line stays when the error goes, so nothing below moves under the pointer. */}
        <p id={`${id}-handle-err`} className="field__error field__error--slot" role={handleError ? 'alert' : undefined}>
          {handleError}
        </p>
      </div>
      <div className="field">
        <label htmlFor={`${id}-name`}>{t('profile.displayName')}</label>
        <input
          id={`${id}-name`}
          name="displayName"
          autoComplete="nickname"
          value={displayName}
          maxLength={60}
          aria-invalid={nameError ? true : undefined}
          aria-describedby={nameError ? `${id}-name-err` : undefined}
          onChange={(e) => setDisplayName(e.target.value)}
        />
        <p id={`${id}-name-err`} className="field__error field__error--slot" role={nameError ? 'alert' : undefined}>
          {nameError}
        </p>
      </div>
      <label className="field--inline">
        <span className="switch">
          <input
            type="checkbox"
            role="switch"
            name="showNsfw"
            checked={showNsfw}
            onChange={(e) => (e.target.checked ? setAskMature(true) : setShowNsfw(false))}
          />
          <span className="switch__track" aria-hidden="true" />
        </span>
        <span>{t('profile.mature')}</span>
      </label>
      <label className="field--inline">
        <input
          type="checkbox"
          name="acceptTerms"
          checked={acceptTerms}
          {...(termsError ? { 'aria-invalid': true, 'aria-describedby': `${id}-terms-err` } : {})}
          onChange={(e) => setAcceptTerms(e.target.checked)}
        />
        <span>{t('profile.terms')}</span>
      </label>
      {site && (
        <button type="button" className="link-button profile-form__terms" onClick={() => openLink(new URL('/legal/terms', site).href)}>
          {t('about.terms')}
        </button>
      )}
      <p id={`${id}-terms-err`} className="field__error field__error--slot" role={termsError ? 'alert' : undefined}>
        {termsError}
      </p>
      <label className="field--inline">
        <input
          type="checkbox"
          name="confirmAge"
          checked={confirmAge}
          {...(ageError ? { 'aria-invalid': true, 'aria-describedby': `${id}-age-err` } : {})}
          onChange={(e) => setConfirmAge(e.target.checked)}
        />
        <span>{t('profile.age')}</span>
      </label>
      <p id={`${id}-age-err`} className="field__error field__error--slot" role={ageError ? 'alert' : undefined}>
        {ageError}
      </p>
      {failure && failure.code !== 'CONFLICT' && <ErrorNotice error={failure} />}
      <button type="submit" className="button button--primary" disabled={send.busy}>
        {t('profile.submit')}
      </button>
      {askMature && (
        <ConfirmDialog
          title={t('profile.matureTitle')}
          confirmLabel={t('profile.matureConfirm')}
          onClose={() => setAskMature(false)}
          onConfirm={() => {
            setShowNsfw(true);
            setAskMature(false);
          }}
        >
          <p>{t('profile.matureBody')}</p>
        </ConfirmDialog>
      )}
    </form>
  );
}
