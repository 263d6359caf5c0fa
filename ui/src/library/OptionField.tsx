import { useId } from 'react';
import type { ModOption } from './records';

export type OptionValue = ModOption['value'];

/** One option of a package as a control: a switch, a list of choices or a set of boxes. */
export function OptionField({ option, onChange, disabled }: { option: ModOption; onChange: (v: OptionValue) => void; disabled?: boolean }) {
  const hintId = useId();
  const described = option.description ? hintId : undefined;
  const hint = option.description ? (
    <span id={hintId} className="muted option__hint">
      {option.description}
    </span>
  ) : null;
  if (option.type === 'toggle') {
    return (
      <div className="option-field">
        <label className="field field--inline">
          <input type="checkbox" disabled={disabled} aria-describedby={described} checked={option.value === true} onChange={(e) => onChange(e.target.checked)} />
          <span>{option.label}</span>
        </label>
        {hint}
      </div>
    );
  }
  if (option.type === 'choice') {
    return (
      <div className="option-field">
        <label className="field">
          <span>{option.label}</span>
          <select disabled={disabled} aria-describedby={described} value={typeof option.value === 'string' ? option.value : ''} onChange={(e) => onChange(e.target.value)}>
            {option.choices.map((c) => (
              <option key={c.value} value={c.value}>
                {c.label}
              </option>
            ))}
          </select>
        </label>
        {hint}
      </div>
    );
  }
  const values = Array.isArray(option.value) ? option.value : [];
  return (
    <fieldset className="field">
      <legend>{option.label}</legend>
      {hint}
      {option.choices.map((c) => (
        <label key={c.value} className="field--inline">
          <input
            type="checkbox"
            disabled={disabled}
            checked={values.includes(c.value)}
            onChange={(e) => onChange(e.target.checked ? [...values, c.value] : values.filter((v) => v !== c.value))}
          />
          <span>{c.label}</span>
        </label>
      ))}
    </fieldset>
  );
}
