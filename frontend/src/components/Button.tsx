import type { ButtonHTMLAttributes } from 'react';

export type ButtonVariant = 'primary' | 'secondary' | 'danger' | 'warn' | 'success';
export type ButtonSize = 'md' | 'lg' | (string & {});

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: ButtonVariant;
  size?: ButtonSize;
}

const variantClasses: Record<ButtonVariant, string> = {
  primary: 'bg-linear-to-b from-[#5b8def] to-[#3a6ed1] text-white shadow-[0_4px_14px_#5b8def4d] hover:brightness-110',
  secondary: 'bg-white/8 text-white hover:bg-white/12',
  danger: 'bg-linear-to-b from-[#ef4444] to-[#b91c1c] text-white shadow-[0_4px_14px_#ef44444d] hover:brightness-110',
  warn: 'bg-linear-to-b from-[#f59e0b] to-[#b45309] text-white shadow-[0_4px_14px_#f59e0b4d] hover:brightness-110',
  success: 'bg-linear-to-b from-[#10b981] to-[#047857] text-white shadow-[0_4px_14px_#10b9814d] hover:brightness-110',
};

export function Button({ variant = 'primary', size = 'md', className = '', children, ...rest }: ButtonProps) {
  const sizeClass = size === 'lg' ? 'px-6 py-3 text-base' : 'px-4 py-2 text-sm';
  const classes = [
    // A button's label never breaks; the text beside it gives way instead.
    'shrink-0 rounded-xl font-medium whitespace-nowrap transition disabled:opacity-50',
    sizeClass,
    variantClasses[variant],
    className,
  ]
    .filter(Boolean)
    .join(' ');
  return (
    <button className={classes} {...rest}>
      {children}
    </button>
  );
}
