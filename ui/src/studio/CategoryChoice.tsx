import { useId } from 'react';
import { t } from '../i18n/i18n';
import type { MessageKey } from '../i18n/en';
import { MOD_CATEGORIES } from './records';

/** The most categories a project takes. */
export const MAX_CATEGORIES = 3;

/** A category's name as the forms show it; one the program does not list keeps its key. */
export function categoryName(id: string): string {
  return (MOD_CATEGORIES as readonly string[]).includes(id) ? t(`studio.category.${id}` as MessageKey) : id;
}

interface Props {
  value: readonly string[];
  onChange: (next: string[]) => void;
  /** The problem said below the choice, as the id of its line. */
  problemId?: string;
}

/**
 * A project's categories as a choice of up to three, by their names. A category the project has
 * that the list lacks (set elsewhere) is shown checked under its key, so a save keeps it unless
 * the creator takes it off.
 */
export function CategoryChoice({ value, onChange, problemId }: Props) {
  const id = useId();
  const choices = [...MOD_CATEGORIES, ...value.filter((c) => !(MOD_CATEGORIES as readonly string[]).includes(c))];
  const toggle = (c: string, on: boolean) => onChange(on ? [...value, c] : value.filter((x) => x !== c));
  return (
    <fieldset className="fieldset studio-categories" {...(problemId ? { 'aria-describedby': problemId } : {})}>
      <legend>{t('studio.field.categories')}</legend>
      {choices.map((c, i) => (
        <span key={c} className="check">
          <input
            id={`${id}-${c}`}
            type="checkbox"
            checked={value.includes(c)}
            disabled={!value.includes(c) && value.length >= MAX_CATEGORIES}
            {...(i === 0 && problemId ? { 'aria-invalid': true } : {})}
            onChange={(e) => toggle(c, e.target.checked)}
          />
          <label htmlFor={`${id}-${c}`}>{categoryName(c)}</label>
        </span>
      ))}
    </fieldset>
  );
}
