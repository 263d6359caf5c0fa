import type { ModOption } from './records';

export type OptionValue = ModOption['value'];

/** One option of a package as a control: a switch, a list of choices or a set of boxes. */
export function OptionField({ option, onChange, disabled }: { option: ModOption; onChange: (v: OptionValue) => void; disabled?: boolean }) {
  if (option.type === 'toggle') {
    return (
      <label className="field field--inline">
        <input type="checkbox" disabled={disabled} checked={option.value === true} onChange={(e) => onChange(e.target.checked)} />
        <span>{option.label}</span>
      </label>
    );
  }
  if (option.type === 'choice') {
    return (
      <label className="field">
        <span>{option.label}</span>
        <select disabled={disabled} value={typeof option.value === 'string' ? option.value : ''} onChange={(e) => onChange(e.target.value)}>
          {option.choices.map((c) => (
            <option key={c.value} value={c.value}>
              {c.label}
            </option>
          ))}
        </select>
      </label>
    );
  }
  const values = Array.isArray(option.value) ? option.value : [];
  return (
    <fieldset className="field">
      <legend>{option.label}</legend>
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
