import { useCallback, useId, useMemo, useState, type ReactNode } from 'react';
import { useCommand, useRuntime } from '../app/RuntimeContext';
import type { Settings } from '../ipc/schemas';
import { queryKey } from '../state/queryKeys';
import { storeAnswer } from '../state/storeAnswer';
import { t } from '../i18n/i18n';
import type { MessageKey } from '../i18n/en';
import { createSettingsPatcher, type SettingKey } from './settingsPatch';

/** The settings as shown, a change function (one key per patch) and the errors kept at the fields. */
export function useSettingsEditor() {
  const { commands, queryClient } = useRuntime();
  const settings = useCommand('settings_get');
  const [errors, setErrors] = useState<Partial<Record<SettingKey, string>>>({});
  const change = useMemo(
    () =>
      createSettingsPatcher({
        read: () => queryClient.getQueryData<Settings>(queryKey('settings_get')),
        // A read of the settings asked before the change (the sign-in state asks one) is dropped.
        write: (next) => storeAnswer(queryClient, queryKey('settings_get'), next),
        send: (patch) => commands.settings_set({ patch }),
        fieldError: (key, message) =>
          setErrors((e) => {
            const next = { ...e };
            if (message === null) delete next[key];
            else next[key] = message;
            return next;
          }),
      }),
    [commands, queryClient],
  );
  return { settings, errors, change };
}

type Editor = ReturnType<typeof useSettingsEditor>;

function FieldError({ id, message }: { id: string; message: string | undefined }) {
  if (!message) return null;
  return (
    <p id={id} className="field__error" role="alert">
      {message}
    </p>
  );
}

type BoolKey =
  | 'reducedTransparency'
  | 'telemetry'
  | 'crashReports'
  | 'gameCrashReports'
  | 'showNsfw'
  | 'unblurNsfwThumbnails'
  | 'closeToTray'
  | 'osNotifications'
  | 'autoDeploy';

/** A switch for one boolean setting; `intercept` may take over turning it on (a confirmation). */
export function SettingSwitch({ editor, name, intercept }: { editor: Editor; name: BoolKey; intercept?: (on: boolean) => boolean }) {
  const id = useId();
  const value = editor.settings.data?.[name] ?? false;
  return (
    <div className="field field--inline setting" data-setting={name}>
      <label className="field--inline setting__toggle">
        <span className="switch">
          <input
            type="checkbox"
            role="switch"
            checked={value}
            aria-describedby={editor.errors[name] ? `${id}-err` : undefined}
            onChange={(e) => {
              const on = e.target.checked;
              if (intercept?.(on)) return;
              void editor.change(name, on);
            }}
          />
          <span className="switch__track" aria-hidden="true" />
        </span>
        <span className="setting__label">{t(`settings.${name}` as MessageKey)}</span>
      </label>
      <FieldError id={`${id}-err`} message={editor.errors[name]} />
    </div>
  );
}

/** A select for one setting with a fixed set of values. */
export function SettingSelect<K extends SettingKey>({
  editor,
  name,
  options,
  label,
}: {
  editor: Editor;
  name: K;
  options: readonly { value: Settings[K]; label: string }[];
  label?: string;
}) {
  const id = useId();
  const value = editor.settings.data?.[name];
  return (
    <div className="field setting" data-setting={name}>
      <label htmlFor={id}>{label ?? t(`settings.${name}` as MessageKey)}</label>
      <select
        id={id}
        value={String(value ?? '')}
        aria-describedby={editor.errors[name] ? `${id}-err` : undefined}
        onChange={(e) => {
          const chosen = options.find((o) => String(o.value) === e.target.value);
          if (chosen) void editor.change(name, chosen.value);
        }}
      >
        {options.map((o) => (
          <option key={String(o.value)} value={String(o.value)}>
            {o.label}
          </option>
        ))}
      </select>
      <FieldError id={`${id}-err`} message={editor.errors[name]} />
    </div>
  );
}

type NumKey = 'downloadConcurrency' | 'downloadBandwidthKbps' | 'uploadBandwidthKbps' | 'keepPreviousVersions';

/**
 * A whole-number setting, sent when the field is left. Where `nullable`, an empty field means no
 * limit and is sent as null. Only a text that is no whole number stays here; the bounds are the
 * native side's, whose refusal says them ("Keep between 0 and 5 previous versions.").
 */
export function SettingNumber({ editor, name, min, max, nullable }: { editor: Editor; name: NumKey; min: number; max?: number; nullable?: boolean }) {
  const id = useId();
  const stored = editor.settings.data?.[name];
  const [draft, setDraft] = useState<string | null>(null);
  const [local, setLocal] = useState<string | null>(null);
  const shown = draft ?? (stored === null || stored === undefined ? '' : String(stored));
  const commit = useCallback(() => {
    if (draft === null) return;
    const text = draft.trim();
    setDraft(null);
    setLocal(null);
    if (text === '' && nullable) {
      if (stored !== null) void editor.change(name, null as never);
      return;
    }
    const n = Number(text);
    if (!/^\d+$/u.test(text) || !Number.isSafeInteger(n)) {
      setLocal(t('settings.invalidNumber'));
      return;
    }
    if (n !== stored) void editor.change(name, n as never);
  }, [draft, editor, name, nullable, stored]);
  const message = local ?? editor.errors[name];
  return (
    <div className="field setting" data-setting={name}>
      <label htmlFor={id}>{t(`settings.${name}` as MessageKey)}</label>
      <input
        id={id}
        type="number"
        inputMode="numeric"
        min={min}
        max={max}
        placeholder={nullable ? t('settings.unlimited') : undefined}
        value={shown}
        aria-describedby={message ? `${id}-err` : undefined}
        onChange={(e) => setDraft(e.target.value)}
        onBlur={commit}
        onKeyDown={(e) => {
          if (e.key === 'Enter') commit();
        }}
      />
      <FieldError id={`${id}-err`} message={message} />
    </div>
  );
}

/** A titled group of settings. */
export function SettingsGroup({ title, children }: { title: string; children: ReactNode }) {
  const id = useId();
  return (
    <section className="section settings-group" aria-labelledby={id}>
      <h2 id={id}>{title}</h2>
      {children}
    </section>
  );
}
